// TDatabase: one connection of a session to an engine database, named by DatabaseName and defined
// either by an alias (AliasName) or by a driver and its parameters (DriverName, Params). Datasets name
// a database by its DatabaseName; a dataset that names an alias or a folder directly gets a temporary
// database that its session creates on demand and frees when the last dataset closes.
//
// Passwords: a PASSWORD= line may be given in Params at run time or come from the login prompt; it is
// handed to the driver for the connect only and never stored in aliases or files.
#pragma once

#include "platform/core/Component.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

class TDatabase;
class TDBDataSet;
class TSession;
namespace vandra::engine { class Connection; }

using TLoginEvent = std::function<void(TDatabase *Database, QStringList &LoginParams)>;

class VANDRA_EXPORT TDatabase : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ GetDatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString AliasName READ GetAliasName WRITE SetAliasName)
    Q_PROPERTY(QString DriverName READ GetDriverName WRITE SetDriverName)
    Q_PROPERTY(QStringList Params READ GetParams WRITE SetParams)
    Q_PROPERTY(bool Connected READ GetConnected WRITE SetConnected)
    Q_PROPERTY(bool LoginPrompt READ GetLoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(bool KeepConnection READ GetKeepConnection WRITE SetKeepConnection)
    Q_PROPERTY(QString SessionName READ GetSessionName WRITE SetSessionName)

public:
    explicit TDatabase(QObject *owner = nullptr);
    ~TDatabase() override;

    QString GetDatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &v);
    QString DatabaseName() const { return m_databaseName; }
    // Setting AliasName clears DriverName and the other way round, as in the host. Both are refused
    // while connected.
    QString GetAliasName() const { return m_aliasName; }
    void SetAliasName(const QString &v);
    QString GetDriverName() const { return m_driverName; }
    void SetDriverName(const QString &v);
    // NAME=value lines; with an alias they override the alias's parameters of the same name. A
    // "PASSWORD=" line given at run time is used for the next connect, beside the parameters, and is
    // never handed to a driver as one of them. The published property (what form files store) leaves
    // password lines out; Params() is the run-time list with everything the program put there.
    QStringList GetParams() const;
    void SetParams(const QStringList &v) { m_params = v; }
    QStringList &Params() { return m_params; }
    bool GetConnected() const { return m_connection != nullptr; }
    // While the owner is loaded from a form file, a stored Connected waits for Loaded(), when every
    // other property is set.
    void SetConnected(bool v);
    bool Connected() const { return GetConnected(); }
    // With LoginPrompt, connecting asks the engine's InteractionHandler (or OnLogin when assigned) for
    // the user name and password; Cancel aborts the connect with EDatabaseError "Login cancelled".
    bool GetLoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool v) { m_loginPrompt = v; }
    bool GetKeepConnection() const { return m_keepConnection; }
    void SetKeepConnection(bool v) { m_keepConnection = v; }
    QString GetSessionName() const { return m_sessionName; }
    void SetSessionName(const QString &v);
    TSession *Session() const;
    bool Temporary() const { return m_temporary; }

    void Open();
    void Close();       // closes the datasets open on it first

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Writes the cached updates of `dataSets` in one transaction: all of them, or none (rolled back,
    // the error raised, every dataset keeping its cached updates). On success each dataset's cache is
    // committed.
    void ApplyUpdates(const QVector<TDBDataSet *> &dataSets);

    int DataSetCount() const { return int(m_dataSets.size()); }
    TDBDataSet *DataSets(int index) const;

    TLoginEvent OnLogin;

    void Loaded() override;

    // Internal.
    vandra::engine::Connection *connection() const { return m_connection.get(); }
    void attach(TDBDataSet *dataSet);
    void detach(TDBDataSet *dataSet);
    void setTemporary(bool v) { m_temporary = v; }
    bool closing() const { return m_closing; }
    // The driver name and connect parameters this database resolves to (alias expanded, upper-case
    // keys, no password unless given for this connect).
    void resolve(QString &driver, QMap<QString, QString> &params) const;

private:
    void CheckInactive() const;
    QString m_databaseName;
    QString m_aliasName;
    QString m_driverName;
    QStringList m_params;
    QString m_sessionName;
    bool m_loginPrompt = true;
    bool m_keepConnection = true;
    bool m_temporary = false;
    bool m_closing = false;
    bool m_streamedConnected = false;
    std::unique_ptr<vandra::engine::Connection> m_connection;
    QVector<TDBDataSet *> m_dataSets;
};
