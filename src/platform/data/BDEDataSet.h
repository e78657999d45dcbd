// The engine-dataset bases: TBDEDataSet (a dataset over an engine cursor, with cached updates) and
// TDBDataSet (an engine dataset that belongs to a database of a session). TTable and TQuery derive
// from TDBDataSet; code that wants "any engine dataset" tests for TBDEDataSet.
#pragma once

#include "platform/data/DataSet.h"

#include <memory>

class TDatabase;
class TSession;
namespace vandra::data { class CachedCursor; }
namespace vandra::engine { class Connection; }

class VANDRA_EXPORT TBDEDataSet : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(bool CachedUpdates READ GetCachedUpdates WRITE SetCachedUpdates)

public:
    explicit TBDEDataSet(QObject *owner = nullptr);
    ~TBDEDataSet() override;

    // The engine cursor of the open dataset (nullptr when closed); the handle DbiSaveChanges takes.
    vandra::engine::Cursor *Handle() const { return m_cursor.get(); }

    // Cached updates: while on, Post and Delete change a local copy of the records; ApplyUpdates
    // writes the changes to the engine (not in a transaction of its own: TDatabase::ApplyUpdates
    // wraps it in one), CommitUpdates then drops the cache, CancelUpdates drops the changes.
    // Switching CachedUpdates on an open dataset is refused unless no update is pending.
    bool GetCachedUpdates() const { return m_cachedUpdates; }
    void SetCachedUpdates(bool on);
    bool CachedUpdates() const { return m_cachedUpdates; }
    void ApplyUpdates();
    void CommitUpdates();
    void CancelUpdates();
    bool UpdatesPending() const;
    TUpdateStatus UpdateStatus() const;       // of the current record

protected:
    // Subclasses open the engine cursor here (on the database's connection).
    virtual std::unique_ptr<vandra::engine::Cursor> CreateCursor() = 0;
    // Subclasses release what CreateCursor needed (the database reference) here.
    virtual void DestroyCursor() {}
    // The connection the cursor lives on, for progress reports of long operations.
    virtual vandra::engine::Connection *CursorConnection() const { return nullptr; }

    void InternalOpen() override;
    void InternalClose() override;
    vandra::engine::Cursor *InternalCursor() const override;
    bool InternalCanModify() const override;
    // Replaces the cursor (TTable after an order change that the engine could not do in place).
    void setCursor(std::unique_ptr<vandra::engine::Cursor> cursor);

private:
    void startCache();
    std::unique_ptr<vandra::engine::Cursor> m_cursor;
    std::unique_ptr<vandra::data::CachedCursor> m_cache;
    bool m_cachedUpdates = false;
};

class VANDRA_EXPORT TDBDataSet : public TBDEDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ GetDatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString SessionName READ GetSessionName WRITE SetSessionName)

public:
    explicit TDBDataSet(QObject *owner = nullptr);
    ~TDBDataSet() override;

    // An alias, the DatabaseName of a TDatabase of the session, or a folder of desktop tables.
    // Changing it closes nothing but is refused while open.
    QString GetDatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);
    QString DatabaseName() const { return m_databaseName; }
    // The session the dataset works in; empty = the default session.
    QString GetSessionName() const { return m_sessionName; }
    void SetSessionName(const QString &name);
    QString SessionName() const { return m_sessionName; }

    // The database while open (nullptr when closed).
    TDatabase *Database() const { return m_database; }
    TSession *DBSession() const;

protected:
    // Finds or opens the database (a temporary one for an alias or a folder) and keeps it open until
    // CloseDatabase.
    TDatabase *OpenDatabase();
    void CloseDatabase();
    void DestroyCursor() override;
    vandra::engine::Connection *CursorConnection() const override;
    vandra::engine::Connection *connection();      // opens the database when needed

private:
    QString m_databaseName;
    QString m_sessionName;
    // Cleared when the database goes away first.
    TComponentRef<TDatabase> m_database;
};
