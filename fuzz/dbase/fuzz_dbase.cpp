// libFuzzer entry of the dBASE codec: writes the input as a table (and memo) file, opens it and reads
// every value through both read paths. Any outcome but a value or an Exception is a finding.
#include "platform/core/Exception.h"
#include "platform/engine/desktop/dbase/DbfTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void writeFile(const QString &path, const char *data, qsizetype size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    if (size < 3 || !dir.isValid())
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t tableLen = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const char *table = reinterpret_cast<const char *>(data + 3);
    const QString dbf = dir.filePath(QStringLiteral("f.dbf"));
    const QString dbt = dir.filePath(QStringLiteral("f.dbt"));
    const QString fpt = dir.filePath(QStringLiteral("f.fpt"));
    QFile::remove(dbt);
    QFile::remove(fpt);
    writeFile(dbf, table, qsizetype(tableLen));
    if (flags & 1)
        writeFile((flags & 2) ? fpt : dbt, table + tableLen, qsizetype(size - 3 - tableLen));
    try {
        auto t = vandra::engine::openDbfTable(dbf, true);
        const int n = t->fields().size();
        QVector<QVariant> values;
        for (std::int64_t r = 0; r < t->recordCount() && r < 64; ++r) {
            t->isDeleted(r);
            try {
                t->readRecord(r, values);
            } catch (const Exception &) {
                // A damaged value ends this record, not the run: the others are still read.
            }
        }
        t->scan(0, [&](std::int64_t recNo, const vandra::engine::RecordView &v) {
            for (int i = 0; i < n; ++i) {
                try {
                    v.isNull(i);
                    v.asInt64(i);
                    v.asDouble(i);
                    v.asBytes(i);
                    v.value(i);
                } catch (const Exception &) {
                }
            }
            return recNo < 64;
        });
    } catch (const Exception &) {
    }
    return 0;
}
