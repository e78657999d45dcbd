#include "platform/data/Database.h"

#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/BDEDataSet.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

#include <QFileInfo>
#include <QMutex>

namespace {
struct Registry {
    QMutex mutex;
    QVector<TDatabase *> all;
};
Registry &registry()
{
    static Registry r;
    return r;
}

// Form files name a database component by this class name.
const bool g_registered = [] {
    vandra::registerComponentClass<TDatabase>(QStringLiteral("TDatabase"));
    return true;
}();

bool isPasswordLine(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq > 0 && line.left(eq).trimmed().compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

// Overwrites the characters of a password before the string is released.
void wipe(QString &text)
{
    if (!text.isEmpty() && !text.isDetached())
        text.detach();
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(0);
    text.clear();
}

void parseParams(const QStringList &lines, QMap<QString, QString> &out)
{
    // Later lines win, so of two PATH= lines the second is the folder, as GetFileDir reads it.
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        out.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1).trimmed());
    }
}
} // namespace

namespace vandra::data {
QVector<TDatabase *> allDatabases()
{
    QMutexLocker lock(&registry().mutex);
    return registry().all;
}
} // namespace vandra::data

TDatabase::TDatabase(QObject *owner) : TComponent(owner)
{
    QMutexLocker lock(&registry().mutex);
    registry().all.append(this);
}

QStringList TDatabase::GetParams() const
{
    QStringList out;
    for (const QString &line : m_params)
        if (!isPasswordLine(line))
            out << line;
    return out;
}

void TDatabase::SetConnected(bool v)
{
    if (ComponentState() & csLoading) {
        m_streamedConnected = v;
        return;
    }
    v ? Open() : Close();
}

void TDatabase::Loaded()
{
    TComponent::Loaded();
    if (m_streamedConnected) {
        m_streamedConnected = false;
        Open();
    }
}

TDatabase::~TDatabase()
{
    releaseComponent();
    try {
        Close();
    } catch (...) {
        // Going away: a failing close cannot be reported from a destructor.
    }
    QMutexLocker lock(&registry().mutex);
    registry().all.removeAll(this);
}

void TDatabase::CheckInactive() const
{
    if (m_connection)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
}

void TDatabase::SetDatabaseName(const QString &v)
{
    if (v == m_databaseName)
        return;
    CheckInactive();
    m_databaseName = v;
}

void TDatabase::SetAliasName(const QString &v)
{
    CheckInactive();
    m_aliasName = v;
    if (!v.isEmpty())
        m_driverName.clear();
}

void TDatabase::SetDriverName(const QString &v)
{
    CheckInactive();
    m_driverName = v;
    if (!v.isEmpty())
        m_aliasName.clear();
}

void TDatabase::SetSessionName(const QString &v)
{
    if (v == m_sessionName)
        return;
    CheckInactive();
    m_sessionName = v;
}

TSession *TDatabase::Session() const { return Sessions->FindSession(m_sessionName); }

void TDatabase::resolve(QString &driver, QMap<QString, QString> &params) const
{
    params.clear();
    TSession *s = Session();
    if (!s)
        throw EDatabaseError(QStringLiteral("Session name '%1' not found").arg(m_sessionName));
    if (!m_aliasName.isEmpty()) {
        QStringList aliasParams;
        s->GetAliasParams(m_aliasName, aliasParams);
        driver = s->GetAliasDriverName(m_aliasName);
        parseParams(aliasParams, params);
    } else if (!m_driverName.isEmpty()) {
        driver = m_driverName.toUpper();
    } else if (s->IsAlias(m_databaseName)) {
        QStringList aliasParams;
        s->GetAliasParams(m_databaseName, aliasParams);
        driver = s->GetAliasDriverName(m_databaseName);
        parseParams(aliasParams, params);
    } else if (!m_databaseName.isEmpty() && QFileInfo(m_databaseName).isDir()) {
        driver = QStringLiteral("STANDARD");
        params.insert(QStringLiteral("PATH"), m_databaseName);
    } else {
        throw EDatabaseError(QStringLiteral("Unknown alias '%1'").arg(m_aliasName.isEmpty() ? m_databaseName : m_aliasName));
    }
    parseParams(m_params, params);
}

void TDatabase::Open()
{
    if (m_connection)
        return;
    QString driver;
    QMap<QString, QString> params;
    resolve(driver, params);
    // The password goes beside the parameters: a driver refuses one among them, and parameters are
    // what error messages and the alias configuration show.
    QString password = params.take(QStringLiteral("PASSWORD"));
    struct Wiper {
        QString &text;
        ~Wiper() { wipe(text); }
    } wiper{password};
    // Embedded engines have no login; servers ask unless a password was given for this connect.
    const bool needsLogin = m_loginPrompt && driver != QLatin1String("STANDARD") && driver != QLatin1String("SQLITE")
                            && password.isEmpty();
    if (needsLogin) {
        QString user = params.value(QStringLiteral("USER NAME"));
        if (OnLogin) {
            QStringList login{QStringLiteral("USER NAME=") + user, QStringLiteral("PASSWORD=")};
            OnLogin(this, login);
            QMap<QString, QString> given;
            parseParams(login, given);
            user = given.value(QStringLiteral("USER NAME"), user);
            password = given.take(QStringLiteral("PASSWORD"));
            for (QString &line : login)
                wipe(line);
        } else if (auto *h = vandra::engine::interactionHandler()) {
            if (!h->login(m_databaseName.isEmpty() ? m_aliasName : m_databaseName, user, password))
                throw EDatabaseError(QStringLiteral("Login cancelled"));
        }
        if (!user.isEmpty())
            params.insert(QStringLiteral("USER NAME"), user);
    }
    std::unique_ptr<vandra::engine::Connection> c = vandra::engine::connect(driver, params, password);
    if (TSession *s = Session())
        c->setProgressHandler(s->progressHandler());
    m_connection = std::move(c);
}

void TDatabase::Close()
{
    if (!m_connection || m_closing)
        return;
    m_closing = true;
    const auto dataSets = m_dataSets;
    try {
        for (TDBDataSet *ds : dataSets)
            ds->Close();
    } catch (...) {
        m_closing = false;
        throw;
    }
    m_closing = false;
    if (m_connection && m_connection->inTransaction()) {
        try {
            m_connection->rollback();
        } catch (...) {
            // Closing drops the connection, and with it the open transaction, anyway.
        }
    }
    m_connection.reset();
}

void TDatabase::StartTransaction()
{
    Open();
    if (m_connection->inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already active"));
    m_connection->startTransaction();
}

void TDatabase::Commit()
{
    if (!m_connection || !m_connection->inTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is active"));
    m_connection->commit();
}

void TDatabase::Rollback()
{
    if (!m_connection || !m_connection->inTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is active"));
    m_connection->rollback();
}

bool TDatabase::InTransaction() const { return m_connection && m_connection->inTransaction(); }

void TDatabase::ApplyUpdates(const QVector<TDBDataSet *> &dataSets)
{
    for (TDBDataSet *ds : dataSets)
        if (ds && ds->Active() && ds->Database() != this)
            throw EDatabaseError(QStringLiteral("Dataset '%1' does not belong to database '%2'").arg(ds->GetName(), m_databaseName));
    Open();
    StartTransaction();
    try {
        for (TDBDataSet *ds : dataSets)
            if (ds && ds->Active() && ds->CachedUpdates())
                ds->ApplyUpdates();
        Commit();
    } catch (...) {
        try {
            m_connection->rollback();
        } catch (...) {
            // The apply error is the one to report.
        }
        // The engine's rows are back to what they were; the caches keep every change.
        for (TDBDataSet *ds : dataSets)
            if (ds && ds->Active() && ds->Handle()) {
                try {
                    ds->Handle()->refresh();
                } catch (...) {
                }
            }
        throw;
    }
    for (TDBDataSet *ds : dataSets)
        if (ds && ds->Active() && ds->CachedUpdates())
            ds->CommitUpdates();
}

TDBDataSet *TDatabase::DataSets(int index) const
{
    if (index < 0 || index >= m_dataSets.size())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_dataSets[index];
}

void TDatabase::attach(TDBDataSet *dataSet)
{
    if (!m_dataSets.contains(dataSet))
        m_dataSets.append(dataSet);
}

void TDatabase::detach(TDBDataSet *dataSet) { m_dataSets.removeAll(dataSet); }
