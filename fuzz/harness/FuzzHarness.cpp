// The shared fuzz entries (see FuzzHarness.h).
#include "FuzzHarness.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "platform/ui/DBGrid.h"
#include "querybuilder/QAliasU.h"
#include "querybuilder/QBLiteral.h"
#include "querybuilder/QBSubstitute.h"
#include "querybuilder/QVarFile.h"
#include "querybuilder/SavedQueryList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>

namespace vandra::fuzz {

QList<QByteArray> splitParts(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray sep(kPartSeparator);
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = input.indexOf(sep, from);
        if (at < 0) {
            parts.append(input.mid(from));
            return parts;
        }
        parts.append(input.mid(from, at - from));
        from = at + sep.size();
    }
}

QByteArray joinParts(const QList<QByteArray> &parts)
{
    return parts.join(QByteArray(kPartSeparator));
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vandra-fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

namespace {

// One private folder per process, emptied before each input so that no file of the previous input
// (a rewritten table, a sidecar) changes what this one reads.
const QDir &workDir()
{
    static QTemporaryDir dir;
    static const QDir d(dir.path());
    return d;
}

void clearWorkDir()
{
    QDir d = workDir();
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
        d.remove(name);
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(workDir().filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void writeParts(const QList<QByteArray> &parts, const QList<QStringList> &names)
{
    for (int i = 0; i < parts.size() && i < names.size(); ++i)
        for (const QString &name : names[i])
            writeFile(name, parts[i]);
}

// Every read path of a table file: record by record, the scan with every typed accessor, the indexes.
void readTable(vandra::engine::TableFile &t)
{
    const int fields = int(t.fields().size());
    QVector<QVariant> values;
    const std::int64_t n = std::min<std::int64_t>(t.recordCount(), 256);
    for (std::int64_t r = 0; r < n; ++r) {
        try {
            (void)t.isDeleted(r);
            t.readRecord(r, values);
        } catch (const Exception &) {
            // A damaged value ends this record, not the run: the others are still read.
        }
    }
    t.scan(0, [&](std::int64_t recNo, const vandra::engine::RecordView &v) {
        for (int f = 0; f < fields; ++f) {
            try {
                (void)v.isNull(f);
                (void)v.asInt64(f);
                (void)v.asDouble(f);
                (void)v.asBytes(f);
                (void)v.value(f);
            } catch (const Exception &) {
            }
        }
        return recNo < 256;
    });
    (void)t.indexes();
}

// The write paths on what was read: the first record written back, appended and deleted.
void writeTable(vandra::engine::TableFile &t)
{
    if (t.isReadOnly() || t.recordCount() == 0)
        return;
    QVector<QVariant> values;
    try {
        t.readRecord(0, values);
        t.updateRecord(0, values);
        t.appendRecord(values);
        t.deleteRecord(0);
        t.flush();
    } catch (const Exception &) {
    }
}

} // namespace

void fuzzParadox(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    clearWorkDir();
    writeParts(splitParts(data, size),
               {{QStringLiteral("FUZZ.DB")}, {QStringLiteral("FUZZ.MB")}, {QStringLiteral("FUZZ.PX")},
                {QStringLiteral("FUZZ.XG0"), QStringLiteral("FUZZ.X02")},
                {QStringLiteral("FUZZ.YG0"), QStringLiteral("FUZZ.Y02")}, {QStringLiteral("FUZZ.DB.vdx")}});
    const QString path = workDir().filePath(QStringLiteral("FUZZ.DB"));
    try {
        auto t = vandra::engine::openParadoxTable(path, true);
        readTable(*t);
    } catch (const Exception &) {
    }
    try {
        auto t = vandra::engine::openParadoxTable(path, false);
        writeTable(*t);
    } catch (const Exception &) {
    }
}

void fuzzDbase(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    clearWorkDir();
    writeParts(splitParts(data, size),
               {{QStringLiteral("fuzz.dbf")}, {QStringLiteral("fuzz.dbt"), QStringLiteral("fuzz.fpt")},
                {QStringLiteral("fuzz.mdx")}, {QStringLiteral("fuzz.ndx")}, {QStringLiteral("fuzz.cdx")},
                {QStringLiteral("fuzz.dbf.vdx")}});
    const QString path = workDir().filePath(QStringLiteral("fuzz.dbf"));
    try {
        auto t = vandra::engine::openDbfTable(path, true);
        readTable(*t);
    } catch (const Exception &) {
    }
    try {
        auto t = vandra::engine::openDbfTable(path, false);
        writeTable(*t);
    } catch (const Exception &) {
    }
}

void fuzzAscii(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    clearWorkDir();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    writeFile(QStringLiteral("F.SCH"), nul < 0 ? input : input.left(nul));
    writeFile(QStringLiteral("F.TXT"), nul < 0 ? QByteArray() : input.mid(nul + 1));
    try {
        auto t = vandra::engine::openAsciiTable(workDir().filePath(QStringLiteral("F.TXT")));
        readTable(*t);
        writeTable(*t);
    } catch (const Exception &) {
    }
}

void fuzzSavedQueries(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    clearWorkDir();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    writeFile(QStringLiteral("Q.SLD"), input);
    const QString path = workDir().filePath(QStringLiteral("Q.SLD"));
    try {
        TSavedQueryList list;
        list.LoadFromFile(path);
        for (int i = 0; i < list.Count(); ++i) {
            const QString line = list.Strings(i);
            (void)TSavedQueryList::Description(line);
            (void)TSavedQueryList::SQLOf(line);
        }
        list.SaveToFile(path);
        // What was read is written back byte for byte.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != input)
            std::abort();
        if (list.Count() > 0)
            list.Delete(0);
        list.Add(QStringLiteral("Added\tSELECT 1"));
        list.SaveToFile(path);
        TSavedQueryList again;
        again.LoadFromFile(path);
        if (again.Count() != list.Count())
            std::abort();
    } catch (const Exception &) {
    }
}

void fuzzVarFile(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    clearWorkDir();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    writeFile(QStringLiteral("Q.Var"), input);
    TQVarFile file;
    file.Assign(workDir().filePath(QStringLiteral("Q.Var")));
    try {
        file.Reset();
        TQVarRec rec;
        const std::int64_t n = file.FileSize();
        for (std::int64_t i = 0; i < n; ++i) {
            try {
                file.Read(rec);
                (void)rec.ValueList();
            } catch (const Exception &) {
                break;
            }
        }
        rec = TQVarRec();
        rec.VarName = QStringLiteral("Added");
        rec.VarType = QStringLiteral("String");
        try {
            file.Seek(file.FileSize());
            file.Write(rec);
        } catch (const Exception &) {
        }
        file.Pack();
        const std::int64_t packed = file.FileSize();
        for (std::int64_t i = 0; i < packed; ++i)
            file.Read(rec);
        file.Close();
    } catch (const Exception &) {
        try {
            if (file.IsOpen())
                file.Close();
        } catch (const Exception &) {
        }
    }
}

namespace {

// A form that connects a database or opens a dataset would reach outside the private folder (a
// server, a file named by the input): the reader is what is fuzzed, not the engines behind it.
bool mentionsActivation(const QJsonValue &v)
{
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() == 2 && a[0].isString()) {
            const QString key = a[0].toString();
            if (key.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0
                || key.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0)
                return true;
        }
        for (const QJsonValue &e : a)
            if (mentionsActivation(e))
                return true;
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (mentionsActivation(it.value()))
                return true;
    }
    return false;
}

} // namespace

void fuzzFormFile(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    static const bool registered = [] {
        vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
        vandra::registerComponentClass<TTable>(QStringLiteral("TTable"));
        vandra::registerComponentClass<TQuery>(QStringLiteral("TQuery"));
        vandra::registerComponentClass<TDBGrid>(QStringLiteral("TDBGrid"));
        return true;
    }();
    (void)registered;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    if (mentionsActivation(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object())))
        return;
    QWidget root;
    root.setObjectName(QStringLiteral("FuzzForm"));
    try {
        vandra::readForm(input, &root, QStringLiteral("fuzz.vfm"));
        (void)vandra::writeForm(&root);
    } catch (const Exception &) {
    }
}

void fuzzSubstitution(const std::uint8_t *data, std::size_t size)
{
    ensureApplication();
    const QList<QByteArray> parts = splitParts(data, size);
    const QString sql = fromPackageText(parts.value(0));
    const QString answer = fromPackageText(parts.value(1));
    try {
        // The old scan of the builder still names the placeholders the dialog asks for.
        (void)TQAlias::PlaceholderNames(sql);
        QString number;
        const bool isNumber = vandra::qb::sqlNumberLiteral(answer, number);
        // A number literal is digits, a point, an exponent and parentheses around a negative value.
        if (isNumber)
            for (const QChar c : number)
                if (!QStringLiteral("0123456789.eE+-()").contains(c))
                    std::abort();
        for (const QString driver : {QStringLiteral("STANDARD"), QStringLiteral("SQLITE"), QStringLiteral("POSTGRES")}) {
            const vandra::qb::TQBLexRules rules = vandra::qb::TQBLexRules::forDriver(driver);
            const QVector<vandra::qb::TQBPlaceholder> places = vandra::qb::FindPlaceholders(sql, rules);
            QStringList replacements;
            qsizetype expected = sql.size(), end = 0;
            for (const auto &p : places) {
                // In order, inside the text, each one "<<" name ">>".
                if (p.start < end || p.length < 4 || p.start + p.length > sql.size()
                    || sql.mid(p.start, 2) != QLatin1String("<<") || sql.mid(p.start + p.length - 2, 2) != QLatin1String(">>")
                    || sql.mid(p.start + 2, p.length - 4) != p.name)
                    std::abort();
                end = p.start + p.length;
                QString r;
                switch (p.place) {
                case vandra::qb::TQBPlace::Open:
                    r = isNumber ? number
                                 : vandra::qb::withLineBreakCalls(vandra::qb::standardStringLiteral(answer), QLatin1Char('\''), driver);
                    break;
                case vandra::qb::TQBPlace::Unsafe:
                    r = sql.mid(p.start, p.length);
                    break;
                default:
                    r = vandra::qb::EscapeForPlace(answer, p.place);
                    break;
                }
                expected += r.size() - p.length;
                replacements << r;
            }
            const QString spliced = vandra::qb::SplicePlaceholders(sql, places, replacements);
            // Built from the segments between the placeholders: nothing lost, nothing searched again.
            if (spliced.size() != expected)
                std::abort();
            QString joined;
            (void)vandra::qb::JoinLines(spliced, rules, joined);
        }
    } catch (const Exception &) {
    }
}

} // namespace vandra::fuzz
