#include "platform/engine/desktop/DesktopSql.h"
#include "platform/engine/desktop/DesktopSqlText.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/DesktopCursor.h"
#include "platform/engine/desktop/DesktopFormats.h"
#include "platform/engine/sqlite/SqliteTypes.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

#include <memory>

namespace vandra::engine::desktop {

namespace {

// One virtual table: a table file. The file is opened afresh at the start of every scan, so a query
// sees what TTable cursors wrote through their own handles since.
struct VTab {
    sqlite3_vtab base{};
    QString path;
    QVector<FieldDesc> fields;
    std::unique_ptr<TableFile> file;   // the handle writes go through, opened on the first write
};

struct VCursor {
    sqlite3_vtab_cursor base{};
    std::unique_ptr<TableFile> file;   // each scan has its own handle: a self-join scans twice at once
    std::int64_t recNo = 0;
    std::int64_t count = 0;
    std::int64_t loaded = -1;
    Values values;
    // Comparisons of date, time and timestamp columns with values, taken over from SQLite: it would
    // compare the stored ISO text with '12/31/1996' as text.
    struct DateFilter {
        int column;
        unsigned char op;
        QDateTime value;
    };
    std::vector<DateFilter> dateFilters;
};

bool isDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

bool isDateOp(unsigned char op)
{
    switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: case SQLITE_INDEX_CONSTRAINT_GT: case SQLITE_INDEX_CONSTRAINT_LE:
    case SQLITE_INDEX_CONSTRAINT_LT: case SQLITE_INDEX_CONSTRAINT_GE: case SQLITE_INDEX_CONSTRAINT_NE:
        return true;
    default:
        return false;
    }
}

// Dates, times and timestamps on one scale: a date is its midnight, a time is on day 1 of 2000.
QDateTime dateScale(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return QDateTime(QDate(2000, 1, 1), v.toTime());
    case QMetaType::QDateTime: return v.toDateTime();
    default: return {};
    }
}

VTab *vtabOf(sqlite3_vtab *p) { return reinterpret_cast<VTab *>(p); }
VCursor *cursorOf(sqlite3_vtab_cursor *p) { return reinterpret_cast<VCursor *>(p); }

int setError(sqlite3_vtab *tab, const QString &message)
{
    sqlite3_free(tab->zErrMsg);
    tab->zErrMsg = sqlite3_mprintf("%s", message.toUtf8().constData());
    return SQLITE_ERROR;
}

QString unquoteArgument(const char *arg)
{
    QString s = QString::fromUtf8(arg).trimmed();
    if (s.size() >= 2 && (s.front() == QLatin1Char('\'') || s.front() == QLatin1Char('"')) && s.back() == s.front()) {
        const QChar q = s.front();
        s = s.mid(1, s.size() - 2);
        s.replace(QString(2, q), QString(q));
    }
    return s;
}

QString quoteName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

TableFile &openFile(VTab *t)
{
    if (!t->file)
        t->file = openTableFile(t->path, false);
    return *t->file;
}

int xConnect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    if (argc < 4) {
        *err = sqlite3_mprintf("the desktop table module needs the file path");
        return SQLITE_ERROR;
    }
    auto tab = std::make_unique<VTab>();
    tab->path = unquoteArgument(argv[3]);
    try {
        auto file = openTableFile(tab->path, true);
        tab->fields = file->fields();
        QStringList columns;
        for (const FieldDesc &f : tab->fields)
            columns << quoteName(f.name) + QLatin1Char(' ') + sqlitedrv::declaredType(f);
        const QByteArray ddl = QStringLiteral("CREATE TABLE x(%1)").arg(columns.join(QStringLiteral(", "))).toUtf8();
        const int rc = sqlite3_declare_vtab(db, ddl.constData());
        if (rc != SQLITE_OK) {
            *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
    } catch (const std::exception &e) {
        *err = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
    *out = &tab.release()->base;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab *p)
{
    delete vtabOf(p);
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab *p, sqlite3_index_info *info)
{
    VTab *t = vtabOf(p);
    // Constraints are left to SQLite; a rowid equality (UPDATE/DELETE of one row) is served directly.
    info->estimatedCost = 1e6;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (c.usable && c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1;
            info->estimatedRows = 1;
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
            break;
        }
    }
    int next = info->idxNum == 1 ? 2 : 1;
    QByteArray plan;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (!c.usable || c.iColumn < 0 || c.iColumn >= t->fields.size() || !isDateType(t->fields[c.iColumn].type) || !isDateOp(c.op))
            continue;
        info->aConstraintUsage[i].argvIndex = next++;
        info->aConstraintUsage[i].omit = 1;
        plan += QByteArray::number(c.iColumn) + ':' + QByteArray::number(c.op) + ';';
    }
    if (!plan.isEmpty()) {
        info->idxNum |= 2;
        info->idxStr = sqlite3_mprintf("%s", plan.constData());
        info->needToFreeIdxStr = 1;
    }
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *p, sqlite3_vtab_cursor **out)
{
    vtabOf(p)->file.reset();   // a new statement: writes reopen the file and see its current state
    *out = &(new VCursor)->base;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor *c)
{
    delete cursorOf(c);
    return SQLITE_OK;
}

bool passesDateFilters(VCursor *c)
{
    if (c->dateFilters.empty())
        return true;
    if (c->loaded != c->recNo) {
        c->file->readRecord(c->recNo, c->values);
        c->loaded = c->recNo;
    }
    for (const auto &f : c->dateFilters) {
        const QDateTime v = dateScale(c->values.value(f.column));
        if (!v.isValid())
            return false;   // NULL compares as unknown
        bool ok = false;
        switch (f.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: ok = v == f.value; break;
        case SQLITE_INDEX_CONSTRAINT_NE: ok = v != f.value; break;
        case SQLITE_INDEX_CONSTRAINT_GT: ok = v > f.value; break;
        case SQLITE_INDEX_CONSTRAINT_GE: ok = v >= f.value; break;
        case SQLITE_INDEX_CONSTRAINT_LT: ok = v < f.value; break;
        case SQLITE_INDEX_CONSTRAINT_LE: ok = v <= f.value; break;
        }
        if (!ok)
            return false;
    }
    return true;
}

void skipDeleted(VCursor *c)
{
    while (c->recNo < c->count && (c->file->isDeleted(c->recNo) || !passesDateFilters(c)))
        ++c->recNo;
}

// The value a date column is compared with: a date, time or timestamp in any of the engine's forms.
QDateTime dateOperand(sqlite3_value *v, const FieldDesc &field, bool *isNull)
{
    *isNull = sqlite3_value_type(v) == SQLITE_NULL;
    if (*isNull)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    QVariant parsed;
    if (parseEngineDateTime(text, field.type, &parsed) || (field.type == ftDate && parseEngineDateTime(text, ftDateTime, &parsed)))
        return dateScale(parsed);
    throw EDBEngineError(QStringLiteral("'%1' is not a %2 (field %3)")
                             .arg(text, field.type == ftTime ? QStringLiteral("time") : field.type == ftDate ? QStringLiteral("date")
                                                                                                            : QStringLiteral("timestamp"),
                                  field.name));
}

int xFilter(sqlite3_vtab_cursor *cur, int idxNum, const char *idxStr, int argc, sqlite3_value **argv)
{
    VTab *t = vtabOf(cur->pVtab);
    VCursor *c = cursorOf(cur);
    try {
        c->file = openTableFile(t->path, true);
        TableFile &f = *c->file;
        c->count = f.recordCount();
        c->loaded = -1;
        c->dateFilters.clear();
        bool none = false;
        if ((idxNum & 2) && idxStr) {
            int arg = (idxNum & 1) ? 1 : 0;
            for (const QByteArray &item : QByteArray(idxStr).split(';')) {
                if (item.isEmpty() || arg >= argc)
                    continue;
                const QList<QByteArray> parts = item.split(':');
                const int column = parts.value(0).toInt();
                bool isNull = false;
                const QDateTime v = dateOperand(argv[arg++], t->fields.value(column), &isNull);
                none = none || isNull;
                c->dateFilters.push_back({column, static_cast<unsigned char>(parts.value(1).toInt()), v});
            }
        }
        if (none) {
            c->recNo = c->count;   // a comparison with NULL holds for no row
        } else if ((idxNum & 1) && argc >= 1) {
            const std::int64_t r = sqlite3_value_int64(argv[0]);
            c->recNo = r;
            const bool valid = r >= 0 && r < c->count && !f.isDeleted(r) && passesDateFilters(c);
            c->recNo = valid ? r : c->count;
            if (valid)
                c->count = r + 1;
        } else {
            c->recNo = 0;
            skipDeleted(c);
        }
    } catch (const std::exception &e) {
        return setError(cur->pVtab, QString::fromUtf8(e.what()));
    }
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor *cur)
{
    VCursor *c = cursorOf(cur);
    ++c->recNo;
    try {
        skipDeleted(c);
    } catch (const std::exception &e) {
        return setError(cur->pVtab, QString::fromUtf8(e.what()));
    }
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor *cur)
{
    VCursor *c = cursorOf(cur);
    return c->recNo >= c->count;
}

void resultValue(sqlite3_context *ctx, const QVariant &v, TFieldType type)
{
    QVariant stored;
    if (!v.isValid() || v.isNull() || !sqlitedrv::toStored(v, type, &stored) || !stored.isValid() || stored.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (stored.typeId()) {
    case QMetaType::LongLong:
        sqlite3_result_int64(ctx, stored.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_result_double(ctx, stored.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = stored.toByteArray();
        sqlite3_result_blob64(ctx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray s = stored.toString().toUtf8();
        sqlite3_result_text64(ctx, s.constData(), sqlite3_uint64(s.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

int xColumn(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int column)
{
    VTab *t = vtabOf(cur->pVtab);
    VCursor *c = cursorOf(cur);
    try {
        if (c->loaded != c->recNo) {
            c->file->readRecord(c->recNo, c->values);
            c->loaded = c->recNo;
        }
        resultValue(ctx, c->values.value(column), t->fields.value(column).type);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor *cur, sqlite3_int64 *rowid)
{
    *rowid = cursorOf(cur)->recNo;
    return SQLITE_OK;
}

QVariant fromSqlite(sqlite3_value *v, TFieldType type)
{
    QVariant raw;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: raw = qlonglong(sqlite3_value_int64(v)); break;
    case SQLITE_FLOAT: raw = sqlite3_value_double(v); break;
    case SQLITE_BLOB:
        raw = QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
        break;
    default:
        raw = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        // INSERT ... '2/3/1999': the engine's date forms, as in comparisons.
        if (isDateType(type)) {
            QVariant parsed;
            if (parseEngineDateTime(raw.toString(), type, &parsed))
                return parsed;
        }
    }
    return coerceToFieldType(raw, type);
}

int xUpdate(sqlite3_vtab *p, int argc, sqlite3_value **argv, sqlite3_int64 *rowid)
{
    VTab *t = vtabOf(p);
    try {
        TableFile &f = openFile(t);
        if (argc == 1) {
            f.deleteRecord(sqlite3_value_int64(argv[0]));
        } else {
            Values values;
            for (int i = 0; i < t->fields.size(); ++i)
                values.append(fromSqlite(argv[2 + i], t->fields[i].type));
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
                *rowid = f.appendRecord(values);
            } else {
                const std::int64_t old = sqlite3_value_int64(argv[0]);
                if (sqlite3_value_int64(argv[1]) != old)
                    return setError(p, QStringLiteral("The record number of a desktop table cannot be changed"));
                f.updateRecord(old, values);
            }
        }
        // No sync per row: a statement runs under its connection's journal (the transaction's, or one
        // of the statement's own), whose commit syncs every file it wrote, once.
    } catch (const std::exception &e) {
        return setError(p, QString::fromUtf8(e.what()));
    }
    return SQLITE_OK;
}

sqlite3_module makeModule()
{
    sqlite3_module m{};
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;   // dropping the virtual table never removes the file
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    m.xUpdate = xUpdate;
    return m;
}

const sqlite3_module kModule = makeModule();

void exec(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw EDBEngineError(message, sqlite3_errcode(db));
    }
}

} // namespace

sqlite3 *openLocalSqlDatabase()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        throw EDBEngineError(QStringLiteral("Cannot open the local SQL engine: %1").arg(message));
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
    sqlite3_create_module(db, "vandra_desktop", &kModule, nullptr);
    return db;
}

void syncVirtualTables(sqlite3 *db, const QString &folder, const QStringList &tableFiles, QStringList &known)
{
    // Wanted names: every file name, plus the bare base name for the first file of each base name
    // (tableFiles come in the driver's preference order: .db before .dbf before .txt).
    QMap<QString, QString> wanted;   // lower-case name -> name as created
    QMap<QString, QString> pathOf;
    for (const QString &file : tableFiles) {
        const QString key = file.toLower();
        if (!wanted.contains(key)) {
            wanted.insert(key, file);
            pathOf.insert(key, QDir(folder).filePath(file));
        }
    }
    for (const QString &file : tableFiles) {
        const QString base = QFileInfo(file).completeBaseName();
        const QString key = base.toLower();
        if (!wanted.contains(key)) {
            wanted.insert(key, base);
            pathOf.insert(key, QDir(folder).filePath(file));
        }
    }
    for (qsizetype i = known.size() - 1; i >= 0; --i)
        if (!wanted.contains(known[i].toLower())) {
            exec(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteName(known[i])));
            known.removeAt(i);
        }
    QStringList knownLower;
    for (const QString &k : known)
        knownLower << k.toLower();
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (knownLower.contains(it.key()))
            continue;
        QString path = pathOf.value(it.key());
        path.replace(QLatin1Char('\''), QStringLiteral("''"));
        try {
            exec(db, QStringLiteral("CREATE VIRTUAL TABLE %1 USING vandra_desktop('%2')").arg(quoteName(it.value()), path));
            known << it.value();
        } catch (const EDBEngineError &) {
            // A table file the codecs refuse (broken, encrypted) is simply not queryable; opening it
            // as a table reports why.
        }
    }
}

} // namespace vandra::engine::desktop
