#include "platform/engine/TableFile.h"

#include <QDir>
#include <QFileInfo>

namespace vandra::engine {

IndexOrder::~IndexOrder() = default;
TableFile::~TableFile() = default;

void TableFile::scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn)
{
    struct One final : RecordRun {
        const RecordView *view = nullptr;
        std::int64_t recNo = 0;
        std::int64_t firstRecNo() const override { return recNo; }
        int count() const override { return 1; }
        void column(int field, FieldValue *out) const override { view->values(field, 1, out); }
    } run;
    scan(from, [&](std::int64_t recNo, const RecordView &view) {
        run.view = &view;
        run.recNo = recNo;
        return fn(run);
    });
}

void fieldValuesThroughAccessors(const RecordView &view, const QVector<FieldDesc> &fields, int first, int count, FieldValue *out)
{
    for (int k = 0; k < count; ++k) {
        const int f = first + k;
        FieldValue &v = out[k];
        v = FieldValue();
        v.null = view.isNull(f);
        if (v.null)
            continue;
        switch (fieldValueMember(fields.at(f).type)) {
        case FieldValueMember::Int: v.i = view.asInt64(f); break;
        case FieldValueMember::Double: v.d = view.asDouble(f); break;
        case FieldValueMember::Bytes: v.bytes = view.asBytes(f); break;
        case FieldValueMember::None: break;
        }
    }
}

QStringList companionFiles(const QString &tablePath, const std::function<bool(const QString &suffix)> &matches)
{
    const QFileInfo table(tablePath);
    const QString base = table.completeBaseName();
    QStringList out;
    for (const QString &entry : table.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        const QFileInfo e(entry);
        if (entry.compare(table.fileName(), Qt::CaseInsensitive) != 0 && e.completeBaseName().compare(base, Qt::CaseInsensitive) == 0
            && matches(e.suffix().toLower()))
            out << table.absoluteDir().filePath(entry);
    }
    return out;
}

QString unmaintainedIndexReason(const QString &tablePath, const QString &indexFile, const QString &what)
{
    return QStringLiteral("Table %1 is open read-only: its %2 %3 is not kept up to date by this engine, and a write would "
                          "leave it describing records that are no longer there")
        .arg(QDir::toNativeSeparators(tablePath), what, QDir::toNativeSeparators(indexFile));
}

} // namespace vandra::engine
