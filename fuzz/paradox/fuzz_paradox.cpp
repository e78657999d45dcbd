// libFuzzer entry point of the Paradox codec: the input becomes a .DB file and its .MB companion in
// a private folder; the table is opened, every record read both ways, every field decoded. Engine
// and I/O errors are the expected outcome of bad input; anything else is a finding.
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    std::uint32_t dbLen = 0;
    if (size >= 4)
        std::memcpy(&dbLen, data, 4);
    const size_t body = size >= 4 ? size - 4 : 0;
    if (dbLen > body)
        dbLen = std::uint32_t(body);
    const char *p = reinterpret_cast<const char *>(data) + (size >= 4 ? 4 : 0);
    const QString db = dir.filePath(QStringLiteral("fuzz.db"));
    const QString mb = dir.filePath(QStringLiteral("fuzz.mb"));
    {
        QFile f(db);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(p, qint64(dbLen));
        QFile m(mb);
        m.open(QIODevice::WriteOnly | QIODevice::Truncate);
        m.write(p + dbLen, qint64(body - dbLen));
    }
    try {
        auto t = vandra::engine::openParadoxTable(db, true);
        QVector<QVariant> row;
        const std::int64_t n = std::min<std::int64_t>(t->recordCount(), 10000);
        for (std::int64_t r = 0; r < n; ++r) {
            try {
                t->readRecord(r, row);
            } catch (const EDBEngineError &) {
            }
        }
        t->scan(0, [&](std::int64_t r, const vandra::engine::RecordView &v) {
            for (int f = 0; f < t->fields().size(); ++f) {
                try {
                    v.isNull(f);
                    v.asInt64(f);
                    v.asDouble(f);
                    v.asBytes(f);
                } catch (const EDBEngineError &) {
                }
            }
            return r < 10000;
        });
        (void)t->indexes();
    } catch (const EDBEngineError &) {
    } catch (const EInOutError &) {
    }
    return 0;
}
