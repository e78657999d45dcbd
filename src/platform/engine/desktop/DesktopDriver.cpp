#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/TableCodePage.h"
#include "platform/engine/desktop/DesktopSqlText.h"

#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/DesktopCursor.h"
#include "platform/engine/desktop/DesktopFormats.h"
#include "platform/engine/desktop/DesktopSql.h"
#include "platform/engine/sqlite/SqliteDriver.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <sqlite3.h>

#include <mutex>

namespace vandra::engine {

namespace desktop {
namespace {

int formatRank(Format f)
{
    switch (f) {
    case Format::Paradox: return 0;
    case Format::DBase: return 1;
    case Format::Ascii: return 2;
    case Format::Unknown: break;
    }
    return 3;
}

// The table cursors open on a connection, so that a rollback can make them read the restored files.
// Shared by the connection and its cursors: either may go first.
struct CursorSet {
    QList<DesktopCursor *> cursors;
    // In a transaction: the cursor that made the last write of each table (by path), so that its next
    // write can trust what it holds of the file. Emptied whenever anything else may write.
    QHash<QString, DesktopCursor *> lastWriter;
};

using WriteRunner = std::function<void(const std::function<void()> &)>;

// A cursor whose writes run through its connection, under the connection's journal.
class JournaledCursor final : public Cursor
{
public:
    JournaledCursor(std::unique_ptr<DesktopCursor> inner, WriteRunner write, std::shared_ptr<CursorSet> set)
        : m_inner(std::move(inner)), m_write(std::move(write)), m_set(std::move(set))
    {
        m_set->cursors.append(m_inner.get());
    }
    ~JournaledCursor() override
    {
        m_set->cursors.removeOne(m_inner.get());
        for (auto it = m_set->lastWriter.begin(); it != m_set->lastWriter.end();)
            it = it.value() == m_inner.get() ? m_set->lastWriter.erase(it) : std::next(it);
    }

    const QVector<FieldDesc> &fields() const override { return m_inner->fields(); }
    QVector<IndexDesc> indexes() const override { return m_inner->indexes(); }
    void setOrder(const OrderSpec &order) override { m_inner->setOrder(order); }
    OrderSpec order() const override { return m_inner->order(); }
    bool first() override { return m_inner->first(); }
    bool last() override { return m_inner->last(); }
    bool next() override { return m_inner->next(); }
    bool prior() override { return m_inner->prior(); }
    bool hasCurrent() const override { return m_inner->hasCurrent(); }
    const Values &current() const override { return m_inner->current(); }
    QByteArray bookmark() const override { return m_inner->bookmark(); }
    bool gotoBookmark(const QByteArray &b) override { return m_inner->gotoBookmark(b); }
    bool seek(const Values &key, SeekMode mode) override { return m_inner->seek(key, mode); }
    bool locate(const QStringList &f, const Values &v, const LocateOptions &o) override { return m_inner->locate(f, v, o); }
    qint64 recordCount() override { return m_inner->recordCount(); }
    qint64 estimatedCount() override { return m_inner->estimatedCount(); }
    qint64 recNo() override { return m_inner->recNo(); }
    bool moveToRecNo(qint64 r) override { return m_inner->moveToRecNo(r); }
    void fetchWindow(qint64 first, int count, QVector<Values> &rows) override { m_inner->fetchWindow(first, count, rows); }
    bool recNoKnown() override { return m_inner->recNoKnown(); }
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override { return m_inner->fetchNear(offset, count, rows); }
    bool canModify() const override { return m_inner->canModify(); }
    bool keepsGivenAutoInc() const override { return m_inner->keepsGivenAutoInc(); }
    void insertRecord(const Values &v) override { m_write([&] { m_inner->insertRecord(v); }); }
    void updateRecord(const Values &v) override { m_write([&] { m_inner->updateRecord(v); }); }
    void deleteRecord() override { m_write([&] { m_inner->deleteRecord(); }); }
    void refresh() override { m_inner->refresh(); }
    void flush() override { m_write([&] { m_inner->flush(); }); }

private:
    std::unique_ptr<DesktopCursor> m_inner;
    WriteRunner m_write;
    std::shared_ptr<CursorSet> m_set;
};

class DesktopConnection final : public Connection
{
public:
    DesktopConnection(const QString &folder, Format defaultFormat)
        : m_folder(QDir(folder).absolutePath()), m_defaultFormat(defaultFormat)
    {
        if (!QFileInfo(m_folder).isDir())
            throw EDBEngineError(QStringLiteral("Directory does not exist: %1").arg(QDir::toNativeSeparators(m_folder)));
        // What a process that died in the middle of a write left is undone before anything is read,
        // and the temporary files of replaces that killed writers left behind go.
        fs::Journal::recoverFolder(m_folder);
        vandra::fs::sweepLeftovers(m_folder);
    }

    ~DesktopConnection() override
    {
        if (m_journal) {
            try {
                m_journal->rollback();   // an unfinished transaction is rolled back, never half kept
            } catch (...) {
                // A destructor cannot report it; the journal stays on disk and the next open finishes it.
            }
            m_journal.reset();
        }
    }

    QString driverName() const override { return QStringLiteral("STANDARD"); }

    // What tables created under a name without extension (the default format) can hold.
    Capabilities capabilities() const override { return capabilitiesOf(m_defaultFormat); }

    Capabilities capabilitiesFor(const QString &table) const override
    {
        const Format f = formatOfPath(table);
        return capabilitiesOf(f == Format::Unknown ? m_defaultFormat : f);
    }

    static Capabilities capabilitiesOf(Format format)
    {
        Capabilities c;
        switch (format) {
        case Format::DBase:
            c.creatableTypes = {ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
                                ftDateTime, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftDBaseOle, ftTypedBinary};
            break;
        case Format::Ascii:
            c.creatableTypes = {ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
                                ftTime, ftDateTime, ftAutoInc};
            break;
        default:
            c.creatableTypes = {ftString, ftSmallint, ftInteger, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
                                ftDateTime, ftBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle};
            break;
        }
        c.indexOptions = ixPrimary | ixUnique | ixDescending | ixCaseInsensitive;
        // A dBASE table keeps an expression index as a tag of its .MDX; the other formats have none.
        if (format == Format::DBase)
            c.indexOptions |= ixExpression;
        c.descendingFields = true;
        // A Paradox key is the table's leading fields.
        c.autoIncOutsidePrimaryKey = format != Format::Paradox;
        c.transactions = true;
        c.scrollableQueries = true;
        c.expressionIndexOrders = true;
        return c;
    }

    // Table files of the folder in preference order (.db, .dbf, .txt), then by name.
    QStringList tableFiles() const
    {
        const QDir dir(m_folder);
        QStringList out;
        for (const QString &entry : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            const Format f = formatOfPath(entry);
            if (f == Format::Unknown)
                continue;
            if (f == Format::Ascii && !hasSchema(dir.filePath(entry)))
                continue;   // a text file without a schema is not a table
            out << entry;
        }
        std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
            return formatRank(formatOfPath(a)) < formatRank(formatOfPath(b));
        });
        return out;
    }

    static bool hasSchema(const QString &txtPath)
    {
        const QFileInfo info(txtPath);
        const QString base = info.completeBaseName();
        for (const QString &e : info.absoluteDir().entryList(QDir::Files))
            if (QFileInfo(e).completeBaseName().compare(base, Qt::CaseInsensitive) == 0
                && QFileInfo(e).suffix().compare(QLatin1String("sch"), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // The path of table `name`: an existing file matched case-insensitively, else where a new one goes.
    QString resolve(const QString &name, bool mustExist) const
    {
        if (name.isEmpty())
            throw EDatabaseError(QStringLiteral("Table name is empty"));
        const QString fileName = QFileInfo(name).fileName();
        // A name given as the file is spelled needs no listing of the folder.
        if (formatOfPath(fileName) != Format::Unknown && formatOfPath(fileName) != Format::Ascii
            && QFileInfo(QDir(m_folder).filePath(fileName)).isFile())
            return QDir(m_folder).filePath(fileName);
        const QStringList files = tableFiles();
        if (formatOfPath(fileName) != Format::Unknown) {
            for (const QString &f : files)
                if (f.compare(fileName, Qt::CaseInsensitive) == 0)
                    return QDir(m_folder).filePath(f);
            if (mustExist)
                throw EDBEngineError(QStringLiteral("Table does not exist: %1").arg(QDir::toNativeSeparators(QDir(m_folder).filePath(fileName))));
            return QDir(m_folder).filePath(fileName);
        }
        for (const QString &f : files)
            if (QFileInfo(f).completeBaseName().compare(fileName, Qt::CaseInsensitive) == 0)
                return QDir(m_folder).filePath(f);
        if (mustExist)
            throw EDBEngineError(QStringLiteral("Table does not exist: %1").arg(QDir::toNativeSeparators(QDir(m_folder).filePath(fileName))));
        return QDir(m_folder).filePath(fileName + extensionOf(m_defaultFormat));
    }

    QStringList tableNames(const QString &pattern, bool withExtensions, bool) override
    {
        ConnectionGuard g(*m_guard);
        QStringList out;
        for (const QString &f : tableFiles()) {
            const QString name = withExtensions ? f : QFileInfo(f).completeBaseName();
            if (matchesPattern(name, pattern) && !out.contains(name, Qt::CaseInsensitive))
                out << name;
        }
        std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        return out;
    }

    bool tableExists(const QString &table) override
    {
        ConnectionGuard g(*m_guard);
        return fs::exists(resolve(table, false));
    }

    TableDesc describeTable(const QString &table) override
    {
        ConnectionGuard g(*m_guard);
        const QString path = resolve(table, true);
        auto file = openTableFile(path, true);
        return TableDesc{QFileInfo(path).fileName(), file->fields(), file->indexes(), file->codePage()};
    }

    std::unique_ptr<Cursor> openTable(const QString &table, const OrderSpec &order, bool readOnly) override
    {
        ConnectionGuard g(*m_guard);
        const QString path = resolve(table, true);
        auto cursor = std::make_unique<DesktopCursor>(m_guard, openTableFile(path, readOnly), order, readOnly);
        DesktopCursor *inner = cursor.get();
        return std::make_unique<JournaledCursor>(
            std::move(cursor), [this, path, inner](const std::function<void()> &op) { runCursorWrite(inner, path, op); },
            m_cursors);
    }

    Connection &sql()
    {
        if (!m_sql) {
            m_db = openLocalSqlDatabase();
            auto made = makeSqliteConnection(m_db, true, QStringLiteral("STANDARD"));
            std::lock_guard lock(m_sqlPublish);
            m_sql = std::move(made);
        }
        m_sql->setProgressHandler(progressHandler());
        syncVirtualTables(m_db, m_folder, tableFiles(), m_virtualTables);
        return *m_sql;
    }

    std::unique_ptr<Cursor> openQuery(const QString &sqlText, const Values &params) override
    {
        ConnectionGuard g(*m_guard);
        Connection &c = sql();
        return c.openQuery(rewriteDesktopSql(sqlText, m_virtualTables), params);
    }

    qint64 execSql(const QString &sqlText, const Values &params) override
    {
        ConnectionGuard g(*m_guard);
        qint64 result = 0;
        QStringList tables;   // which tables a statement writes is not known beforehand
        for (const QString &f : tableFiles())
            tables << QDir(m_folder).filePath(f);
        m_cursors->lastWriter.clear();
        runWrite(tables, [&] {
            Connection &c = sql();
            result = c.execSql(rewriteDesktopSql(sqlText, m_virtualTables), params);
        });
        return result;
    }

    void createTable(const TableDesc &desc) override
    {
        ConnectionGuard g(*m_guard);
        const QString path = resolve(desc.name, false);
        if (fs::exists(path))
            throw EDBEngineError(QStringLiteral("Table already exists: %1").arg(QDir::toNativeSeparators(path)));
        reportProgress(0, QStringLiteral("Creating table %1").arg(QFileInfo(path).fileName()));
        // An index the engine could not keep is refused: expression indexes live only in a dBASE
        // table's .MDX (the sidecar orders by field values, never by an expression).
        checkExpressionIndexes(formatOfPath(path), desc);
        for (const IndexDesc &ix : desc.indexes) {
            for (const QString &name : ix.fieldList()) {
                bool found = false;
                for (const FieldDesc &f : desc.fields)
                    found = found || f.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0;
                if (!found)
                    throw EDBEngineError(QStringLiteral("Index %1 names field %2, which the table does not have").arg(ix.name, name.trimmed()));
            }
        }
        TableDesc d = desc;
        d.name = QFileInfo(path).completeBaseName();
        m_cursors->lastWriter.clear();
        runWrite({path}, [&] { createTableFile(path, formatOfPath(path), d); });
        reportProgress(100, QStringLiteral("Created table %1").arg(QFileInfo(path).fileName()));
    }

    void deleteTable(const QString &table) override
    {
        ConnectionGuard g(*m_guard);
        const QString path = resolve(table, true);
        m_cursors->lastWriter.clear();
        runWrite({path}, [&] { deleteTableFiles(path); });
    }

    void startTransaction() override
    {
        ConnectionGuard g(*m_guard);
        if (m_journal)
            throw EDBEngineError(QStringLiteral("A transaction is already active"));
        m_journal = newJournal(QStringLiteral("start a transaction"));
        m_cursors->lastWriter.clear();
    }

    void commit() override
    {
        ConnectionGuard g(*m_guard);
        if (!m_journal)
            throw EDBEngineError(QStringLiteral("No transaction is active"));
        {
            fs::JournalScope scope(m_journal.get());
            for (DesktopCursor *c : m_cursors->cursors)
                if (c->canModify())
                    c->flush();
        }
        try {
            m_journal->commit();
        } catch (...) {
            rollbackJournal(std::move(m_journal));
            m_transactionLocks.clear();
            throw;
        }
        m_journal.reset();
        m_transactionLocks.clear();
        m_cursors->lastWriter.clear();
    }

    void rollback() override
    {
        ConnectionGuard g(*m_guard);
        if (!m_journal)
            throw EDBEngineError(QStringLiteral("No transaction is active"));
        rollbackJournal(std::move(m_journal));
        m_transactionLocks.clear();
    }

    bool inTransaction() const override { return bool(m_journal); }

    QString quoteIdentifier(const QString &name) const override
    {
        QString n = name;
        n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + n + QLatin1Char('"');
    }

    QString quoteString(const QString &value) const override
    {
        QString v = value;
        v.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    }

    // Called from another thread while the connection's own thread may be making m_sql.
    void cancel() override
    {
        std::lock_guard lock(m_sqlPublish);
        if (m_sql)
            m_sql->cancel();
    }

private:
    std::unique_ptr<fs::Journal> newJournal(const QString &what)
    {
        try {
            auto journal = std::make_unique<fs::Journal>(m_folder);
            journal->setWriteBehind(kWriteBehindBytes);
            return journal;
        } catch (const EInOutError &e) {
            throw EDBEngineError(QStringLiteral("Cannot %1 in %2: %3").arg(what, QDir::toNativeSeparators(m_folder), e.Message()));
        }
    }

    // Every write goes under a journal: the transaction's, or one of its own that commits when the
    // write returns, so that a process killed in the middle of any write leaves the old table or
    // the new one. A write that fails outside a transaction is undone whole.
    // Writers of a table take turns: the table's lock is held for the write, or in a transaction until
    // its end (a rollback puts back pages, and nobody else may have written over them meanwhile).
    void lockTables(const QStringList &tables, std::map<QString, fs::NameLock> &into)
    {
        for (const QString &path : tables) {
            const QString name = QFileInfo(path).fileName().toLower();
            if (m_transactionLocks.count(name) || into.count(name))
                continue;
            fs::NameLock lock;
            if (!lock.lock(m_folder, name, kLockWaitMs))
                throw EDBEngineError(QStringLiteral("Record locked by another user: table %1 is being written by another program")
                                         .arg(QFileInfo(path).fileName()));
            into[name] = std::move(lock);
        }
    }

    // A cursor's write. In a transaction whose lock on the table this connection already holds, a
    // cursor that made the table's last write knows the file as it is: it skips reading its state anew.
    void runCursorWrite(DesktopCursor *cursor, const QString &path, const std::function<void()> &op)
    {
        const bool current = m_journal && m_transactionLocks.count(QFileInfo(path).fileName().toLower())
                             && m_cursors->lastWriter.value(path) == cursor;
        struct Reset {
            DesktopCursor *c;
            ~Reset() { c->setStateCurrent(false); }
        } reset{cursor};
        cursor->setStateCurrent(current);
        try {
            runWrite({path}, op);
        } catch (...) {
            m_cursors->lastWriter.remove(path);
            throw;
        }
        if (m_journal)
            m_cursors->lastWriter.insert(path, cursor);
    }

    void runWrite(const QStringList &tables, const std::function<void()> &op)
    {
        std::map<QString, fs::NameLock> locks;
        lockTables(tables, m_journal ? m_transactionLocks : locks);
        if (m_journal) {
            fs::JournalScope scope(m_journal.get());
            op();
            return;
        }
        // One journal serves the connection's writes one after another, cut back after each.
        if (!m_writeJournal)
            m_writeJournal = newJournal(QStringLiteral("write"));
        try {
            {
                fs::JournalScope scope(m_writeJournal.get());
                op();
            }
            m_writeJournal->commit(fs::Journal::KeepFile);
        } catch (...) {
            try {
                rollbackJournal(*m_writeJournal, fs::Journal::KeepFile);
            } catch (...) {
                // The write's error is the one to report; the journal stays on disk for the next open.
                m_writeJournal.reset();
            }
            throw;
        }
    }

    void rollbackJournal(std::unique_ptr<fs::Journal> journal)
    {
        rollbackJournal(*journal, fs::Journal::RemoveFile);
    }

    void rollbackJournal(fs::Journal &journal, fs::Journal::Ending ending)
    {
        m_cursors->lastWriter.clear();
        const QStringList touched = journal.touchedFiles();
        if (journal.isActive())
            journal.rollback(ending);
        // Open cursors hold what they read of the replaced files: they read the restored ones now.
        const auto cursors = m_cursors->cursors;
        for (DesktopCursor *c : cursors) {
            const QString path = QDir::cleanPath(QFileInfo(c->path()).absoluteFilePath());
            if (touched.contains(path) && fs::exists(path))
                c->reopen(openTableFile(path, !c->canModify()));
        }
    }

    QString m_folder;
    Format m_defaultFormat;
    std::shared_ptr<ThreadGuardState> m_guard = std::make_shared<ThreadGuardState>();
    sqlite3 *m_db = nullptr;                 // owned by m_sql
    std::unique_ptr<Connection> m_sql;
    std::mutex m_sqlPublish;                 // orders the making of m_sql before a cancel from another thread
    QStringList m_virtualTables;
    std::shared_ptr<CursorSet> m_cursors = std::make_shared<CursorSet>();
    std::unique_ptr<fs::Journal> m_journal;        // of the open transaction
    std::unique_ptr<fs::Journal> m_writeJournal;   // of writes outside a transaction, kept between them
    std::map<QString, fs::NameLock> m_transactionLocks;   // tables the transaction wrote, by lower-case name
    static constexpr int kLockWaitMs = 2000;
    // Pages a journal of the connection holds in memory before it writes them early: a transaction
    // writes each changed page once, at commit, unless it changes more than this.
    static constexpr std::int64_t kWriteBehindBytes = 32 << 20;
};

} // namespace
} // namespace desktop

std::unique_ptr<Connection> openDesktopConnection(const QString &folder, const QString &defaultDriver)
{
    const QString d = defaultDriver.trimmed().toUpper();
    desktop::Format format = desktop::Format::Paradox;
    if (d == QLatin1String("DBASE"))
        format = desktop::Format::DBase;
    else if (d == QLatin1String("ASCIIDRV") || d == QLatin1String("ASCII"))
        format = desktop::Format::Ascii;
    else if (!d.isEmpty() && d != QLatin1String("PARADOX"))
        throw EDBEngineError(QStringLiteral("Unknown DEFAULT DRIVER %1 (expected PARADOX, DBASE or ASCIIDRV)").arg(defaultDriver));
    return std::make_unique<desktop::DesktopConnection>(folder, format);
}

void registerDesktopDriver()
{
    registerDriver(QStringLiteral("STANDARD"), [](const QMap<QString, QString> &params) {
        const QString path = params.value(QStringLiteral("PATH"));
        if (path.isEmpty())
            throw EDBEngineError(QStringLiteral("The STANDARD driver needs a PATH parameter"));
        // LANGDRIVER: the code page of the folder's tables whose headers name none.
        const QString lang = params.value(QStringLiteral("LANGDRIVER")).trimmed();
        if (!lang.isEmpty())
            setFolderCodePage(path, codePageFromSetting(lang));
        return openDesktopConnection(path, params.value(QStringLiteral("DEFAULT DRIVER")));
    });
}

} // namespace vandra::engine
