#include "platform/data/BDEDataSet.h"

#include "platform/core/Exception.h"
#include "platform/data/CachedCursor.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

using vandra::engine::Cursor;

TBDEDataSet::TBDEDataSet(QObject *owner) : TDataSet(owner) {}

TBDEDataSet::~TBDEDataSet() = default;

void TBDEDataSet::InternalOpen()
{
    std::unique_ptr<Cursor> c = CreateCursor();
    if (!c)
        throw EDatabaseError(QStringLiteral("Cannot open the dataset"));
    FieldDefs()->Assign(c->fields());
    m_cursor = std::move(c);
    if (m_cachedUpdates) {
        try {
            startCache();
        } catch (...) {
            m_cursor.reset();
            throw;
        }
    }
}

void TBDEDataSet::startCache()
{
    vandra::engine::ProgressFn progress;
    if (auto *conn = CursorConnection())
        progress = conn->progressHandler();
    m_cache = std::make_unique<vandra::data::CachedCursor>(m_cursor.get(), progress);
}

void TBDEDataSet::InternalClose()
{
    m_cache.reset();
    m_cursor.reset();
    DestroyCursor();
}

Cursor *TBDEDataSet::InternalCursor() const
{
    if (m_cache)
        return m_cache.get();
    return m_cursor.get();
}

bool TBDEDataSet::InternalCanModify() const { return m_cursor && m_cursor->canModify(); }

void TBDEDataSet::setCursor(std::unique_ptr<Cursor> cursor)
{
    m_cache.reset();
    m_cursor = std::move(cursor);
    if (m_cachedUpdates && m_cursor)
        startCache();
}

void TBDEDataSet::SetCachedUpdates(bool on)
{
    if (on == m_cachedUpdates)
        return;
    if (Active()) {
        CheckBrowseMode();
        if (!on && UpdatesPending())
            throw EDatabaseError(QStringLiteral("Cannot turn cached updates off while updates are pending"));
    }
    m_cachedUpdates = on;
    if (Active()) {
        if (on)
            startCache();
        else
            m_cache.reset();
        Resync();
    }
}

void TBDEDataSet::ApplyUpdates()
{
    if (!m_cachedUpdates)
        throw EDatabaseError(QStringLiteral("Cached updates not enabled"));
    CheckActive();
    CheckBrowseMode();
    vandra::engine::ProgressFn progress;
    if (auto *conn = CursorConnection())
        progress = conn->progressHandler();
    try {
        m_cache->applyTo(progress);
    } catch (...) {
        // The engine may have taken part of the changes; its rows are re-read, the cache stays.
        try {
            m_cursor->refresh();
        } catch (...) {
            // The apply error is the one to report.
        }
        throw;
    }
}

void TBDEDataSet::CommitUpdates()
{
    if (!m_cachedUpdates || !Active())
        return;
    // The engine now holds the changes: the cache is read again from it, standing on the same
    // position where there is one.
    const int recNo = int(m_cache->recNo());
    m_cursor->refresh();
    startCache();
    if (recNo > 0 && !m_cache->moveToRecNo(recNo))
        m_cache->last();
    else if (recNo <= 0)
        m_cache->first();
    Resync();
}

void TBDEDataSet::CancelUpdates()
{
    if (!m_cachedUpdates || !Active())
        return;
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    startCache();
    m_cache->first();
    Resync();
}

bool TBDEDataSet::UpdatesPending() const { return m_cache && m_cache->updatesPending(); }

TUpdateStatus TBDEDataSet::UpdateStatus() const { return m_cache ? m_cache->status() : usUnmodified; }

// --- TDBDataSet ---------------------------------------------------------------------------------

TDBDataSet::TDBDataSet(QObject *owner) : TBDEDataSet(owner) {}

TDBDataSet::~TDBDataSet()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the cursor and the database reference are released anyway.
    }
    CloseDatabase();
}

void TDBDataSet::SetDatabaseName(const QString &name)
{
    if (name == m_databaseName)
        return;
    CheckInactive();
    m_databaseName = name;
}

void TDBDataSet::SetSessionName(const QString &name)
{
    if (name == m_sessionName)
        return;
    CheckInactive();
    m_sessionName = name;
}

TSession *TDBDataSet::DBSession() const
{
    TSession *s = Sessions->FindSession(m_sessionName);
    if (!s)
        throw EDatabaseError(QStringLiteral("Session name '%1' not found").arg(m_sessionName));
    return s;
}

TDatabase *TDBDataSet::OpenDatabase()
{
    if (!m_database) {
        if (m_databaseName.isEmpty())
            throw EDatabaseError(QStringLiteral("Missing DatabaseName property"));
        m_database = DBSession()->OpenDatabase(m_databaseName);
        m_database->attach(this);
    }
    return m_database;
}

void TDBDataSet::CloseDatabase()
{
    if (!m_database)
        return;
    TDatabase *db = m_database;
    m_database = nullptr;
    db->detach(this);
    if (TSession *s = db->Session())
        s->CloseDatabase(db);
}

void TDBDataSet::DestroyCursor() { CloseDatabase(); }

vandra::engine::Connection *TDBDataSet::CursorConnection() const
{
    return m_database ? m_database->connection() : nullptr;
}

vandra::engine::Connection *TDBDataSet::connection()
{
    TDatabase *db = OpenDatabase();
    if (!db->connection())
        db->Open();
    return db->connection();
}
