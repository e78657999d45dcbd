// libFuzzer target for the text-table codec. An input is a schema and a data file separated by the
// first NUL byte (no NUL: all schema, empty data). Both are written to a temporary folder, opened,
// every record is decoded through readRecord() and scan(), and the first record is written back;
// any outcome but a crash, a sanitizer report or an exception other than ours is fine.
#include "platform/core/Exception.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    writeFile(dir.filePath(QStringLiteral("F.SCH")), nul < 0 ? input : input.left(nul));
    writeFile(dir.filePath(QStringLiteral("F.TXT")), nul < 0 ? QByteArray() : input.mid(nul + 1));
    QFile::remove(dir.filePath(QStringLiteral("F.TXT.vdx")));
    try {
        auto table = vandra::engine::openAsciiTable(dir.filePath(QStringLiteral("F.TXT")));
        const int fields = int(table->fields().size());
        table->scan(0, [&](std::int64_t, const vandra::engine::RecordView &view) {
            for (int f = 0; f < fields; ++f) {
                try {
                    (void)view.isNull(f);
                    (void)view.asBytes(f);
                    (void)view.asInt64(f);
                    (void)view.asDouble(f);
                    (void)view.value(f);
                } catch (const EDBEngineError &) {
                }
            }
            return true;
        });
        QVector<QVariant> values;
        for (std::int64_t r = 0; r < table->recordCount() && r < 64; ++r) {
            try {
                table->readRecord(r, values);
            } catch (const EDBEngineError &) {
            }
        }
        if (table->recordCount() > 0) {
            table->readRecord(0, values);
            table->updateRecord(0, values);
            table->appendRecord(values);
            table->deleteRecord(0);
        }
    } catch (const EDBEngineError &) {
    }
    return 0;
}
