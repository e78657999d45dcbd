#include "platform/engine/postgres/PgCatalog.h"

#include "platform/core/Exception.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>

#include <libpq-fe.h>

namespace vandra::engine::pg {

namespace {

// The version of everything a description is made of: the row versions (ctid and xmin: xmin changes
// with every committed update, ctid also within one transaction) of the relation, its columns (with
// their type's name), column defaults and comments, and its indexes (with their names). Statistics
// that VACUUM and ANALYZE overwrite in place leave it unchanged. The pg_class row alone does not do:
// dropping, retyping or renaming a column, defaults, comments and indexes leave it as it was.
// Every statement is parsed and planned afresh (unnamed statements), and each catalog a statement
// names costs its planning: so each catalog is named once, read by a constant oid ($3) and unsorted,
// with no joins; type and index names come through casts the server answers from its caches. The
// row order is that of the check's own plan, and the check alone produces versions (see load()).
// 1259 is pg_class.
constexpr const char *TableVersion = R"SQL(
  ARRAY(SELECT (x.ctid, x.xmin) FROM pg_class x WHERE x.oid = @REL@),
  ARRAY(SELECT (x.ctid, x.xmin, x.atttypid::regtype) FROM pg_attribute x WHERE x.attrelid = @REL@),
  ARRAY(SELECT (x.ctid, x.xmin) FROM pg_attrdef x WHERE x.adrelid = @REL@),
  ARRAY(SELECT (x.ctid, x.xmin) FROM pg_description x WHERE x.objoid = @REL@ AND x.classoid = 1259),
  ARRAY(SELECT (x.ctid, x.xmin, x.indexrelid::regclass) FROM pg_index x WHERE x.indrelid = @REL@)
)SQL";
constexpr int VersionColumns = 5;

// How a name the user gives finds its relation: exact or case-insensitive name, on the search path
// ($1 null) or in schema $1; the exact name first, then the earliest schema.
constexpr const char *TableLookup = R"SQL(
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f')
  AND CASE WHEN $1::text IS NULL THEN n.nspname = ANY (current_schemas(true))
           ELSE n.nspname = $1 OR lower(n.nspname) = lower($1) END
  AND (c.relname = $2 OR lower(c.relname) = lower($2))
ORDER BY c.relname = $2 DESC, n.nspname = coalesce($1, n.nspname) DESC,
         array_position(current_schemas(true), n.nspname)
LIMIT 1
)SQL";

// One round trip for everything describeTable and openTable need: the relation, its columns and its
// index columns, as JSON arrays.
constexpr const char *TableColumns = R"SQL(
SELECT c.oid, c.relkind, n.nspname, c.relname,
  (SELECT json_agg(json_build_array(a.attname,
          (CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END)::int8,
          CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END,
          a.attnotnull,
          a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false),
          col_description(c.oid, a.attnum),
          format_type(a.atttypid, NULL), a.attnum) ORDER BY a.attnum)
     FROM pg_attribute a
     CROSS JOIN LATERAL (SELECT oid, typtype, typbasetype, typtypmod FROM pg_type WHERE oid = a.atttypid) t
     LEFT JOIN LATERAL (SELECT adbin, adrelid FROM pg_attrdef WHERE adrelid = a.attrelid AND adnum = a.attnum) d ON true
    WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),
  (SELECT json_agg(json_build_array(ci.relname, i.indisprimary, i.indisunique, k.n, i.indkey[k.n - 1],
          pg_get_indexdef(i.indexrelid, k.n, true), (i.indoption[k.n - 1] & 1) = 1, i.indpred IS NOT NULL)
          ORDER BY ci.relname, k.n)
     FROM pg_index i JOIN pg_class ci ON ci.oid = i.indexrelid
     CROSS JOIN LATERAL generate_series(1, i.indnkeyatts) AS k(n)
    WHERE i.indrelid = c.oid)
)SQL";

const QByteArray &tableQuery()
{
    static const QByteArray q = QByteArray(TableColumns) + TableLookup;
    return q;
}

// Which relation the exact name $1 (quoted) finds on the search path now, the version of relation $3
// and which relation the qualified name $2 finds (a renamed schema finds none). With `knownOid` false
// (a first load) the version is that of the relation $1 finds, and $2 is $1 again.
const QByteArray &checkQuery(bool knownOid)
{
    auto make = [](const char *rel) {
        return QByteArray("SELECT to_regclass($1)::oid,") + QByteArray(TableVersion).replace("@REL@", rel)
               + ", to_regclass($2)::oid";
    };
    static const QByteArray known = make("$3::oid");
    static const QByteArray unknown = make("to_regclass($1)::oid");
    return knownOid ? known : unknown;
}

QByteArray versionOf(const Result &r, int from)
{
    QByteArray v;
    for (int i = 0; i < VersionColumns; ++i)
        v += r.bytes(0, from + i) + '\n';
    return v;
}

struct Tag {
    TFieldType type = ftUnknown;
    int size = 0;
};

Tag parseTag(const QString &comment)
{
    Tag tag;
    if (!comment.startsWith(QLatin1String("vandra:")))
        return tag;
    const QStringList parts = comment.mid(7).split(QLatin1Char(':'));
    TFieldType t;
    if (parts.isEmpty() || !fieldTypeFromName(parts[0], &t))
        return tag;
    tag.type = t;
    if (parts.size() > 1)
        tag.size = parts[1].toInt();
    return tag;
}

FieldDesc fieldFor(const QString &name, Oid type, int typmod, bool autoInc, const QString &comment)
{
    FieldDesc f;
    f.name = name;
    const Tag tag = parseTag(comment);
    switch (type) {
    case OidBool: f.type = ftBoolean; break;
    case OidInt2: f.type = autoInc ? ftAutoInc : ftSmallint; break;
    case OidInt4:
        f.type = autoInc ? ftAutoInc : (tag.type == ftWord ? ftWord : ftInteger);
        break;
    case OidInt8:
        // No 64-bit integer field type exists; 19 digits hold every value exactly (carried as qlonglong).
        f.type = autoInc ? ftAutoInc : ftBCD;
        if (!autoInc)
            f.size = 19;
        break;
    case OidOid: f.type = ftBCD; f.size = 10; break;
    case OidFloat4: case OidFloat8: f.type = ftFloat; break;
    case OidMoney: f.type = ftCurrency; break;
    case OidNumeric:
        f.type = ftBCD;
        if (typmod >= 4) {
            f.size = ((typmod - 4) >> 16) & 0xffff;
            f.precision = (typmod - 4) & 0xffff;
        }
        break;
    case OidDate: f.type = ftDate; break;
    case OidTime: case OidTimeTz: f.type = ftTime; break;
    case OidTimestamp: case OidTimestampTz: f.type = ftDateTime; break;
    case OidBytea:
        switch (tag.type) {
        case ftBytes: case ftVarBytes: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
            f.type = tag.type;
            f.size = tag.size;
            break;
        default:
            f.type = ftBlob;
        }
        break;
    case OidText: f.type = tag.type == ftFmtMemo ? ftFmtMemo : ftMemo; break;
    case OidVarchar: case OidBpchar:
        f.type = ftString;
        f.size = typmod >= 4 ? typmod - 4 : 0;
        break;
    case OidChar: f.type = ftString; f.size = 1; break;
    case OidName: f.type = ftString; f.size = 63; break;
    case OidUuid: f.type = ftString; f.size = 36; break;
    case OidJson: case OidJsonb: case OidXml: case OidInterval: f.type = ftString; break;
    case OidRefcursor: f.type = ftCursor; break;
    default: f.type = ftUnknown;
    }
    return f;
}

QString unquoteIdentifier(const QString &text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return text;
}

std::shared_ptr<TableInfo> load(Session &session, const Param &schema, const QString &name)
{
    // On the search path, the check runs first in the same round trip: a change after its snapshot and
    // before the description's changes the version again, so it is caught next time.
    QVector<Statement> batch;
    if (schema.isNull) {
        const QByteArray quoted = session.quoteIdentifier(name).toUtf8();
        batch << Statement{checkQuery(false), {Param::text(quoted), Param::text(quoted)}};
    }
    batch << Statement{tableQuery(), {schema, Param::text(name.toUtf8())}};
    const QVector<Session::Outcome> out = session.execPipeline(batch);
    for (const Session::Outcome &o : out)
        if (!o.ok)
            session.raise(o);
    const Result &r = out.last().result;
    if (r.rows() == 0)
        return nullptr;
    auto info = std::make_shared<TableInfo>();
    info->oid = Oid(r.bytes(0, 0).toULong());
    info->relkind = r.bytes(0, 1).at(0);
    info->schema = r.text(0, 2);
    info->name = r.text(0, 3);
    info->qualified = (session.quoteIdentifier(info->schema) + QLatin1Char('.') + session.quoteIdentifier(info->name)).toUtf8();
    // Remembered only when the exact name finds this relation (what the check repeats).
    if (out.size() == 2 && out[0].result.rows() == 1 && !out[0].result.isNull(0, 0)
        && Oid(out[0].result.bytes(0, 0).toULong()) == info->oid)
        info->version = versionOf(out[0].result, 1);

    const QJsonArray cols = QJsonDocument::fromJson(r.bytes(0, 4)).array();
    for (const auto &v : cols) {
        const QJsonArray a = v.toArray();
        Column c;
        c.name = a[0].toString();
        c.sql = session.quoteIdentifier(c.name).toUtf8();
        c.type = Oid(a[1].toDouble());
        const int typmod = a[2].toInt();
        c.notNull = a[3].toBool();
        c.autoInc = a[4].toBool();
        c.castType = a[6].toString().toUtf8();
        c.typmod = typmod;
        c.attnum = a[7].toInt();
        c.desc = fieldFor(c.name, c.type, typmod, c.autoInc, a[5].toString());
        c.desc.required = c.notNull && !c.autoInc;
        info->fields << c.desc;
        info->columns << c;
    }

    // Index columns arrive one per row, ordered by index name then position.
    struct Building {
        IndexDesc desc;
        QStringList fields, descFields, expressions;
        QVector<int> columns;
        bool lowered = false, partial = false;
        int count = 0;
    };
    QVector<Building> built;
    static const QRegularExpression lowerRe(QStringLiteral("^lower\\(\\(*(\"(?:[^\"]|\"\")*\"|[^\"():]+)\\)*(?:::text)?\\)$"));
    const QJsonArray idx = QJsonDocument::fromJson(r.bytes(0, 5)).array();
    for (const auto &v : idx) {
        const QJsonArray a = v.toArray();
        const QString indexName = a[0].toString();
        if (built.isEmpty() || built.last().desc.name != indexName) {
            Building b;
            b.desc.name = indexName;
            if (a[1].toBool())
                b.desc.options |= ixPrimary;
            if (a[2].toBool() || a[1].toBool())
                b.desc.options |= ixUnique;
            b.partial = a[7].toBool();
            built << b;
        }
        Building &b = built.last();
        const int attnum = a[4].toInt();
        const QString def = a[5].toString();
        const bool desc = a[6].toBool();
        ++b.count;
        QString field;
        if (attnum > 0 && attnum <= info->columns.size()) {
            field = info->columns[attnum - 1].name;
            b.columns << attnum - 1;
        } else if (const auto m = lowerRe.match(def); m.hasMatch()) {
            field = unquoteIdentifier(m.captured(1).trimmed());
            b.lowered = true;
            b.columns << -1;
        } else {
            b.columns << -1;
        }
        b.expressions << def;
        if (!field.isEmpty())
            b.fields << field;
        if (desc)
            b.descFields << (field.isEmpty() ? def : field);
    }
    for (Building &b : built) {
        IndexDesc d = b.desc;
        // Ours are stored under "Table.Name" (PgConnection); indexes made by other tools keep theirs.
        const QString own = info->name + QLatin1Char('.');
        if (d.name.startsWith(own, Qt::CaseInsensitive) && d.name.size() > own.size())
            d.name = d.name.mid(own.size());
        if (b.fields.size() == b.count && !b.partial) {
            d.fields = b.fields.join(QLatin1Char(';'));
            if (b.lowered)
                d.options |= ixCaseInsensitive;
            // Some fields descending: ixDescending with the descending ones named; all: ixDescending alone.
            if (!b.descFields.isEmpty())
                d.options |= ixDescending;
            if (!b.descFields.isEmpty() && b.descFields.size() < b.count)
                d.descFields = b.descFields.join(QLatin1Char(';'));
        } else {
            d.options |= ixExpression;
            d.expression = b.expressions.join(QStringLiteral(", "));
            if (b.descFields.size() == b.count)
                d.options |= ixDescending;
        }
        info->indexes << d;
    }

    // Row identity: the primary key, else the narrowest unique key over plain NOT NULL columns.
    for (const Building &b : built) {
        if (!(b.desc.options & ixPrimary) || b.columns.contains(-1))
            continue;
        info->identity = b.columns;
    }
    if (info->identity.isEmpty()) {
        for (const Building &b : built) {
            if (!(b.desc.options & ixUnique) || b.partial || b.columns.contains(-1))
                continue;
            bool allNotNull = true;
            for (int c : b.columns)
                allNotNull = allNotNull && info->columns[c].notNull;
            if (allNotNull && (info->identity.isEmpty() || b.columns.size() < info->identity.size()))
                info->identity = b.columns;
        }
    }
    info->keyed = !info->identity.isEmpty();
    if (info->identity.isEmpty()) {
        if (info->relkind == 'r' || info->relkind == 'm') {
            info->useCtid = true;
        } else {
            // Views and partitioned or foreign tables have no usable row address: all columns identify
            // the row (rows that are equal in every column are then one row to the cursor).
            for (int i = 0; i < info->columns.size(); ++i)
                info->identity << i;
        }
    }
    return info;
}

} // namespace

int TableInfo::columnIndex(const QString &n) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == n)
            return i;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::shared_ptr<TableInfo> loadTable(Session &session, const QString &name, bool *onSearchPath)
{
    if (onSearchPath)
        *onSearchPath = false;
    if (auto info = load(session, Param::null(), name)) {
        if (onSearchPath)
            *onSearchPath = true;
        return info;
    }
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < name.size())
        return load(session, Param::text(unquoteIdentifier(name.left(dot)).toUtf8()), unquoteIdentifier(name.mid(dot + 1)));
    if (name.startsWith(QLatin1Char('"')))
        return load(session, Param::null(), unquoteIdentifier(name));
    return nullptr;
}

Statement checkStatement(Session &session, const TableInfo &info)
{
    return Statement{checkQuery(true), {Param::text(session.quoteIdentifier(info.name).toUtf8()), Param::text(info.qualified),
                                        Param::text(QByteArray::number(info.oid))}};
}

bool stillCurrent(const TableInfo &info, const Result &check)
{
    return check.rows() == 1 && !check.isNull(0, 0) && Oid(check.bytes(0, 0).toULong()) == info.oid
           && !check.isNull(0, 1 + VersionColumns) && Oid(check.bytes(0, 1 + VersionColumns).toULong()) == info.oid
           && versionOf(check, 1) == info.version;
}

namespace {

struct Cache {
    QMutex mutex;
    QHash<QByteArray, std::shared_ptr<const TableInfo>> tables;
};

Cache &cache()
{
    static Cache c;
    return c;
}

// Descriptions are shared by every connection to the same database as the same user.
QByteArray cacheKey(Session &session, const QString &name)
{
    pg_conn *c = session.conn();
    return QByteArray(PQhost(c)) + '\0' + PQport(c) + '\0' + PQdb(c) + '\0' + PQuser(c) + '\0' + name.toUtf8();
}

} // namespace

std::shared_ptr<const TableInfo> rememberedTable(Session &session, const QString &name)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.tables.value(cacheKey(session, name));
}

void rememberTable(Session &session, const QString &name, std::shared_ptr<const TableInfo> info)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    // A bound on memory, not a policy: programs open a handful of tables.
    if (c.tables.size() >= 1000)
        c.tables.clear();
    if (info)
        c.tables.insert(cacheKey(session, name), std::move(info));
    else
        c.tables.remove(cacheKey(session, name));
}

std::shared_ptr<const TableInfo> describeAfresh(Session &session, const QString &name)
{
    bool onSearchPath = false;
    std::shared_ptr<const TableInfo> info = loadTable(session, name, &onSearchPath);
    // Only a table found by its exact name on the search path has a version: the lookup the check
    // repeats.
    rememberTable(session, name, onSearchPath && info && info->name == name && !info->version.isEmpty() ? info : nullptr);
    if (!info)
        throw EDBEngineError(QStringLiteral("Table does not exist: %1").arg(name), 0, QStringLiteral("42P01"));
    return info;
}

bool shapeMatches(const TableInfo &info, const Result &rows)
{
    const int n = int(info.columns.size());
    pg_result *r = rows.get();
    if (!r || rows.columns() < n)
        return false;
    for (int c = 0; c < n; ++c) {
        const Column &col = info.columns[c];
        if (PQftable(r, c) != info.oid || PQftablecol(r, c) != col.attnum || PQftype(r, c) != col.type
            || PQfmod(r, c) != col.typmod || col.name.toUtf8() != PQfname(r, c))
            return false;
    }
    // What follows the columns is the cursor's own (ctid, lower(...)): a column of the table there is
    // one added since.
    for (int c = n; c < rows.columns(); ++c)
        if (PQftable(r, c) == info.oid && PQftablecol(r, c) > 0)
            return false;
    return true;
}

FieldDesc describeResultColumn(const QString &name, Oid type, int typmod, bool fromTable)
{
    if (!fromTable && type == OidInt8) {
        FieldDesc f;
        f.name = name;
        f.type = ftInteger;
        return f;
    }
    if (!fromTable && type == OidText) {
        FieldDesc f;
        f.name = name;
        f.type = ftString;
        return f;
    }
    return fieldFor(name, type, typmod, false, QString());
}

QString columnDdl(Session &session, const FieldDesc &f, QString *tag)
{
    tag->clear();
    const QString col = session.quoteIdentifier(f.name);
    auto taggedWithSize = [&](const char *type) {
        *tag = QStringLiteral("vandra:%1").arg(fieldTypeName(f.type));
        if (f.size > 0)
            *tag += QStringLiteral(":%1").arg(f.size);
        return QString::fromLatin1(type);
    };
    QString ddl;
    switch (f.type) {
    case ftString:
        if (f.size < 0 || f.size > 10485760)
            throw EDatabaseError(QStringLiteral("Field %1: size %2 is out of range for ftString").arg(f.name).arg(f.size));
        ddl = f.size > 0 ? QStringLiteral("varchar(%1)").arg(f.size) : QStringLiteral("varchar");
        break;
    case ftSmallint: ddl = QStringLiteral("smallint"); break;
    case ftInteger: ddl = QStringLiteral("integer"); break;
    case ftWord:
        *tag = QStringLiteral("vandra:ftWord");
        ddl = QStringLiteral("integer CHECK (%1 BETWEEN 0 AND 65535)").arg(col);
        break;
    case ftBoolean: ddl = QStringLiteral("boolean"); break;
    case ftFloat: ddl = QStringLiteral("double precision"); break;
    case ftCurrency: ddl = QStringLiteral("money"); break;
    case ftBCD:
        if (f.size == 0) {
            ddl = QStringLiteral("numeric");
        } else if (f.size < 1 || f.size > 1000 || f.precision < 0 || f.precision > f.size) {
            throw EDatabaseError(QStringLiteral("Field %1: ftBCD size %2 and precision %3 are out of range")
                                     .arg(f.name).arg(f.size).arg(f.precision));
        } else {
            ddl = QStringLiteral("numeric(%1,%2)").arg(f.size).arg(f.precision);
        }
        break;
    case ftDate: ddl = QStringLiteral("date"); break;
    case ftTime: ddl = QStringLiteral("time"); break;
    case ftDateTime: ddl = QStringLiteral("timestamp"); break;
    case ftBytes: case ftVarBytes: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
        ddl = taggedWithSize("bytea");
        break;
    case ftAutoInc: ddl = QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY"); break;
    case ftBlob: ddl = QStringLiteral("bytea"); break;
    case ftMemo: ddl = QStringLiteral("text"); break;
    case ftFmtMemo:
        *tag = QStringLiteral("vandra:ftFmtMemo");
        ddl = QStringLiteral("text");
        break;
    // A cursor field names a server-side cursor of a running statement: nothing a table can keep
    // (refcursor columns of existing tables are still described as ftCursor).
    case ftCursor:
    case ftUnknown:
    default:
        throw EDatabaseError(QStringLiteral("Field %1: field type %2 cannot be created on a POSTGRES server")
                                 .arg(f.name, fieldTypeName(f.type).isEmpty() ? QString::number(int(f.type)) : fieldTypeName(f.type)));
    }
    if (f.required && f.type != ftAutoInc)
        ddl += QStringLiteral(" NOT NULL");
    return ddl;
}

} // namespace vandra::engine::pg
