// TSession and the session list: the host's entry to the engine. A session holds the databases its
// datasets use (named TDatabase components and temporary ones it opens on demand) and the progress
// callbacks registered for it. Aliases are engine-wide: defined in code (AddAlias, AddStandardAlias,
// ModifyAlias, DeleteAlias) and kept in the engine configuration file, an INI file at
// $VANDRA_ENGINE_CONFIG, else <user config folder>/vandra/engine.ini, written atomically by
// SaveConfigFile. Each alias has a driver name ("STANDARD", "SQLITE", "POSTGRES", ...) and NAME=value
// parameter lines in order (a name may repeat); a PASSWORD line is never kept.
//
// Globals: `Session` is the default session and `Sessions` the list of all sessions; both are created
// on first use and live until the process ends. Main-thread objects; the alias table is guarded so
// that a worker opening a query can read it.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/StringList.h"

#include <QMap>
#include <QRecursiveMutex>
#include <QStringList>
#include <functional>
#include <memory>

class TDatabase;
class TSession;
namespace vandra::engine { class Connection; }

class VANDRA_EXPORT TSession : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool AutoSessionName READ GetAutoSessionName WRITE SetAutoSessionName)
    Q_PROPERTY(QString SessionName READ GetSessionName WRITE SetSessionName)
    Q_PROPERTY(bool KeepConnections READ GetKeepConnections WRITE SetKeepConnections)

public:
    explicit TSession(QObject *owner = nullptr);
    ~TSession() override;

    bool GetActive() const { return m_active; }
    void SetActive(bool v);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // With AutoSessionName the session names itself "<Owner name>_Session<n>" or "Session<n>_<m>",
    // unique in the session list, and binds the datasets and databases of its owner to that name.
    bool GetAutoSessionName() const { return m_autoSessionName; }
    void SetAutoSessionName(bool v);
    QString GetSessionName() const { return m_sessionName; }
    void SetSessionName(const QString &v);   // EDatabaseError "Duplicate session name 'X'"
    QString SessionName() const { return m_sessionName; }
    bool GetKeepConnections() const { return m_keepConnections; }
    void SetKeepConnections(bool v) { m_keepConnections = v; }

    // Aliases. Unknown alias → EDatabaseError "Unknown alias 'X'".
    void AddAlias(const QString &name, const QString &driver, const QStringList &params);
    void AddStandardAlias(const QString &name, const QString &path, const QString &defaultDriver);
    void DeleteAlias(const QString &name);
    void ModifyAlias(const QString &name, const QStringList &params);   // replaces same-named lines
    void SaveConfigFile();
    bool IsAlias(const QString &name) const;
    void GetAliasNames(QStringList &list) const;
    void GetAliasParams(const QString &alias, QStringList &list) const;
    QString GetAliasDriverName(const QString &alias) const;
    void GetDriverNames(QStringList &list) const;
    // Aliases and the names of the open TDatabase components of this session, sorted, no repeats.
    void GetDatabaseNames(QStringList &list) const;
    // Tables of a database (an alias, a database of this session, or a folder): `pattern` a wildcard
    // ("*.db", "Cust*"; empty = all), `extensions` adds desktop tables' file extensions.
    void GetTableNames(const QString &databaseName, const QString &pattern, bool extensions,
                       bool systemTables, QStringList &list);

    // The same, filling the host's string list.
    void AddAlias(const QString &name, const QString &driver, const TStringList &params) { AddAlias(name, driver, params.toQStringList()); }
    void ModifyAlias(const QString &name, const TStringList &params) { ModifyAlias(name, params.toQStringList()); }
    // A braced list of parameters ({"PATH=..."}) would fit both list types; this takes it.
    void AddAlias(const QString &name, const QString &driver, std::initializer_list<QString> params) { AddAlias(name, driver, QStringList(params)); }
    void ModifyAlias(const QString &name, std::initializer_list<QString> params) { ModifyAlias(name, QStringList(params)); }
    void GetAliasNames(TStringList &list) const { QStringList l; GetAliasNames(l); list.Assign(l); }
    void GetAliasParams(const QString &alias, TStringList &list) const { QStringList l; GetAliasParams(alias, l); list.Assign(l); }
    void GetDatabaseNames(TStringList &list) const { QStringList l; GetDatabaseNames(l); list.Assign(l); }
    void GetTableNames(const QString &databaseName, const QString &pattern, bool extensions, bool systemTables,
                       TStringList &list) { QStringList l; GetTableNames(databaseName, pattern, extensions, systemTables, l); list.Assign(l); }

    // Databases.
    int DatabaseCount() const;
    TDatabase *Databases(int index) const;
    TDatabase *FindDatabase(const QString &databaseName) const;
    // Finds the database, or creates a temporary one for an alias or folder, and connects it. Each
    // OpenDatabase is matched by one CloseDatabase.
    TDatabase *OpenDatabase(const QString &databaseName);
    void CloseDatabase(TDatabase *database);
    void DropConnections();                   // closes temporary databases nobody uses

    // Progress reports of long engine operations of this session's connections go here (see
    // EngineApi.h). Empty = none.
    void setProgressHandler(std::function<bool(int, const QString &)> fn);
    const std::function<bool(int, const QString &)> &progressHandler() const { return m_progress; }

    // Internal: the databases (named and temporary) that belong to this session.
    QVector<TDatabase *> databases() const;

private:
    void applyProgress(vandra::engine::Connection *c) const;
    friend class TDatabase;
    bool m_active = false;
    bool m_autoSessionName = false;
    bool m_keepConnections = true;
    QString m_sessionName;
    QMap<TDatabase *, int> m_useCount;
    mutable QRecursiveMutex m_lock;          // a worker opening a query may use the session too
    std::function<bool(int, const QString &)> m_progress;
};

class VANDRA_EXPORT TSessionList
{
public:
    int Count() const;
    TSession *Sessions(int index) const;
    TSession *operator[](int index) const { return Sessions(index); }
    // The session that engine calls without a session argument (DbiRegisterCallBack) address.
    TSession *CurrentSession() const;
    void SetCurrentSession(TSession *session);
    TSession *FindSession(const QString &sessionName) const;   // empty = default; nullptr when none
    TSession *OpenSession(const QString &sessionName);         // finds or creates, and activates
    void GetSessionNames(QStringList &list) const;

    // Internal.
    void add(TSession *s);
    void remove(TSession *s);
    QString uniqueName(const QString &base) const;
    bool nameTaken(const QString &name, const TSession *except) const;

private:
    mutable QRecursiveMutex m_lock;
    QVector<TSession *> m_sessions;
    TSession *m_current = nullptr;
};

namespace vandra::data {
VANDRA_EXPORT TSession *defaultSession();
VANDRA_EXPORT TSessionList *sessionList();
// Re-reads the engine configuration file (tests point VANDRA_ENGINE_CONFIG elsewhere, then reload).
VANDRA_EXPORT void reloadEngineConfig();
VANDRA_EXPORT QString engineConfigPath();
} // namespace vandra::data

// `Session->GetAliasNames(list)` and `Sessions->CurrentSession()` as in the host.
struct VANDRA_EXPORT TDefaultSessionRef {
    TSession *operator->() const { return vandra::data::defaultSession(); }
    operator TSession *() const { return vandra::data::defaultSession(); }
};
struct VANDRA_EXPORT TSessionListRef {
    TSessionList *operator->() const { return vandra::data::sessionList(); }
    operator TSessionList *() const { return vandra::data::sessionList(); }
};
inline constexpr TDefaultSessionRef Session{};
inline constexpr TSessionListRef Sessions{};
