#include "platform/data/Session.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/data/BDEDataSet.h"
#include "platform/data/Database.h"
#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <mutex>

namespace vandra::data {
QVector<TDatabase *> allDatabases();   // Database.cpp
}

namespace {

struct Alias {
    QString name;
    QString driver;
    QStringList params;
};

// The engine-wide alias table, read from the configuration file on first use.
struct AliasTable {
    QRecursiveMutex mutex;
    bool loaded = false;
    QVector<Alias> aliases;
};

AliasTable &aliasTable()
{
    static AliasTable t;
    return t;
}

bool isPasswordLine(const QString &line)
{
    const QString name = line.section(QLatin1Char('='), 0, 0).trimmed();
    return name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

QStringList withoutPasswords(const QStringList &params)
{
    QStringList out;
    for (const QString &p : params)
        if (!isPasswordLine(p) && !p.trimmed().isEmpty())
            out.append(p);
    return out;
}

void loadLocked(AliasTable &t)
{
    t.aliases.clear();
    t.loaded = true;
    const QString path = vandra::data::engineConfigPath();
    if (!vandra::fs::exists(path))
        return;
    const QString text = QString::fromUtf8(vandra::fs::readFile(path));
    Alias *cur = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            t.aliases.append(Alias{line.mid(1, line.size() - 2).trimmed(), QString(), {}});
            cur = &t.aliases.last();
            continue;
        }
        if (!cur || !line.contains(QLatin1Char('=')))
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        if (cur->driver.isEmpty() && key.compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0) {
            cur->driver = line.section(QLatin1Char('='), 1).trimmed().toUpper();
            continue;
        }
        if (!isPasswordLine(line))
            cur->params.append(line);
    }
}

AliasTable &loadedTable()
{
    AliasTable &t = aliasTable();
    QMutexLocker lock(&t.mutex);
    if (!t.loaded)
        loadLocked(t);
    return t;
}

int findAlias(const AliasTable &t, const QString &name)
{
    for (int i = 0; i < t.aliases.size(); ++i)
        if (t.aliases[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

EDatabaseError unknownAlias(const QString &name)
{
    return EDatabaseError(QStringLiteral("Unknown alias '%1'").arg(name));
}

bool isDefaultName(const QString &name)
{
    return name.isEmpty() || name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace vandra::data {

QString engineConfigPath()
{
    const QString env = qEnvironmentVariable("VANDRA_ENGINE_CONFIG");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vandra/engine.ini");
}

void reloadEngineConfig()
{
    AliasTable &t = aliasTable();
    QMutexLocker lock(&t.mutex);
    loadLocked(t);
}

TSessionList *sessionList()
{
    static TSessionList *list = new TSessionList;   // lives until the process ends, like the host's
    return list;
}

TSession *defaultSession()
{
    static TSession *session = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        session = new TSession(nullptr);   // process-lifetime global, never destroyed
        session->SetSessionName(QStringLiteral("Default"));
        session->SetActive(true);
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
            session->moveToThread(QCoreApplication::instance()->thread());
    });
    return session;
}

} // namespace vandra::data

// --- TSession -----------------------------------------------------------------------------------

TSession::TSession(QObject *owner) : TComponent(owner)
{
    vandra::data::sessionList()->add(this);
}

TSession::~TSession()
{
    releaseComponent();
    for (TDatabase *db : databases()) {
        try {
            db->Close();
        } catch (...) {
            // Going away: nothing can be reported from a destructor.
        }
        if (db->Temporary())
            delete db;
    }
    vandra::data::sessionList()->remove(this);
}

void TSession::SetActive(bool v)
{
    if (v == m_active)
        return;
    if (!v)
        for (TDatabase *db : databases())
            db->Close();
    m_active = v;
}

void TSession::SetSessionName(const QString &v)
{
    if (v == m_sessionName)
        return;
    if (!v.isEmpty() && vandra::data::sessionList()->nameTaken(v, this))
        throw EDatabaseError(QStringLiteral("Duplicate session name '%1'").arg(v));
    m_sessionName = v;
}

void TSession::SetAutoSessionName(bool v)
{
    m_autoSessionName = v;
    if (!v)
        return;
    QString base = QStringLiteral("Session");
    if (QObject *o = Owner(); o && !o->objectName().isEmpty())
        base = o->objectName() + QStringLiteral("_Session");
    const QString name = vandra::data::sessionList()->uniqueName(base);
    m_sessionName = name;
    // The datasets and databases of the same owner work in this session.
    if (QObject *o = Owner()) {
        const int n = vandra::componentCount(o);
        for (int i = 0; i < n; ++i) {
            QObject *c = vandra::component(o, i)->asObject();
            if (auto *ds = qobject_cast<TDBDataSet *>(c); ds && !ds->Active())
                ds->SetSessionName(name);
            else if (auto *db = qobject_cast<TDatabase *>(c); db && !db->Connected())
                db->SetSessionName(name);
        }
    }
}

void TSession::AddAlias(const QString &name, const QString &driver, const QStringList &params)
{
    if (name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("An alias needs a name"));
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    if (findAlias(t, name) >= 0)
        throw EDatabaseError(QStringLiteral("Alias '%1' already exists").arg(name));
    t.aliases.append(Alias{name, driver.trimmed().toUpper(), withoutPasswords(params)});
}

void TSession::AddStandardAlias(const QString &name, const QString &path, const QString &defaultDriver)
{
    QStringList params{QStringLiteral("PATH=") + path};
    if (!defaultDriver.isEmpty())
        params.append(QStringLiteral("DEFAULT DRIVER=") + defaultDriver);
    AddAlias(name, QStringLiteral("STANDARD"), params);
}

void TSession::DeleteAlias(const QString &name)
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    const int i = findAlias(t, name);
    if (i < 0)
        throw unknownAlias(name);
    t.aliases.removeAt(i);
}

void TSession::ModifyAlias(const QString &name, const QStringList &params)
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    const int i = findAlias(t, name);
    if (i < 0)
        throw unknownAlias(name);
    Alias &a = t.aliases[i];
    for (const QString &line : withoutPasswords(params)) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        QStringList kept;
        for (const QString &old : a.params)
            if (old.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) != 0)
                kept.append(old);
        a.params = kept;
    }
    a.params += withoutPasswords(params);
}

void TSession::SaveConfigFile()
{
    AliasTable &t = loadedTable();
    QByteArray out("; Vandra engine configuration: one section per alias, TYPE= the driver, then its parameters.\n");
    {
        QMutexLocker lock(&t.mutex);
        for (const Alias &a : t.aliases) {
            out += "[" + a.name.toUtf8() + "]\nTYPE=" + a.driver.toUtf8() + "\n";
            for (const QString &p : a.params)
                if (!isPasswordLine(p))
                    out += p.toUtf8() + "\n";
            out += "\n";
        }
    }
    const QString path = vandra::data::engineConfigPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    vandra::fs::atomicWrite(path, out);
}

bool TSession::IsAlias(const QString &name) const
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    return findAlias(t, name) >= 0;
}

void TSession::GetAliasNames(QStringList &list) const
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    list.clear();
    for (const Alias &a : t.aliases)
        list.append(a.name);
    list.sort(Qt::CaseInsensitive);
}

void TSession::GetAliasParams(const QString &alias, QStringList &list) const
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    const int i = findAlias(t, alias);
    if (i < 0)
        throw unknownAlias(alias);
    list = t.aliases[i].params;
}

QString TSession::GetAliasDriverName(const QString &alias) const
{
    AliasTable &t = loadedTable();
    QMutexLocker lock(&t.mutex);
    const int i = findAlias(t, alias);
    if (i < 0)
        throw unknownAlias(alias);
    return t.aliases[i].driver;
}

void TSession::GetDriverNames(QStringList &list) const
{
    list = vandra::engine::driverNames();
    list.sort(Qt::CaseInsensitive);
}

void TSession::GetDatabaseNames(QStringList &list) const
{
    QStringList names;
    GetAliasNames(names);
    for (TDatabase *db : databases())
        if (db->Connected() && !db->Temporary() && !db->DatabaseName().isEmpty())
            names.append(db->DatabaseName());
    names.sort(Qt::CaseInsensitive);
    list.clear();
    for (const QString &n : names)
        if (list.isEmpty() || list.last().compare(n, Qt::CaseInsensitive) != 0)
            list.append(n);
}

void TSession::GetTableNames(const QString &databaseName, const QString &pattern, bool extensions,
                             bool systemTables, QStringList &list)
{
    TDatabase *db = OpenDatabase(databaseName);
    try {
        list = db->connection()->tableNames(pattern, extensions, systemTables);
    } catch (...) {
        CloseDatabase(db);
        throw;
    }
    CloseDatabase(db);
}

QVector<TDatabase *> TSession::databases() const
{
    QVector<TDatabase *> out;
    for (TDatabase *db : vandra::data::allDatabases()) {
        const QString s = db->GetSessionName();
        const bool mine = isDefaultName(s) ? isDefaultName(m_sessionName)
                                           : s.compare(m_sessionName, Qt::CaseInsensitive) == 0;
        if (mine)
            out.append(db);
    }
    return out;
}

int TSession::DatabaseCount() const { return int(databases().size()); }

TDatabase *TSession::Databases(int index) const
{
    const auto dbs = databases();
    if (index < 0 || index >= dbs.size())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return dbs[index];
}

TDatabase *TSession::FindDatabase(const QString &databaseName) const
{
    for (TDatabase *db : databases())
        if (db->DatabaseName().compare(databaseName, Qt::CaseInsensitive) == 0)
            return db;
    return nullptr;
}

TDatabase *TSession::OpenDatabase(const QString &databaseName)
{
    QMutexLocker lock(&m_lock);
    TDatabase *db = FindDatabase(databaseName);
    bool created = false;
    if (!db) {
        QString driver;
        QStringList params;
        QString alias;
        if (IsAlias(databaseName)) {
            alias = databaseName;
        } else if (QFileInfo(databaseName).isDir()) {
            // A folder named directly is a folder of desktop tables.
            driver = QStringLiteral("STANDARD");
            params.append(QStringLiteral("PATH=") + databaseName);
        } else {
            throw unknownAlias(databaseName);
        }
        db = new TDatabase(nullptr);
        db->setTemporary(true);
        db->SetSessionName(m_sessionName);
        db->SetDatabaseName(databaseName);
        if (!alias.isEmpty())
            db->SetAliasName(alias);
        else {
            db->SetDriverName(driver);
            db->SetParams(params);
        }
        if (QThread::currentThread() != thread())
            db->moveToThread(thread());
        created = true;
    }
    try {
        if (!db->Connected())
            db->Open();
    } catch (...) {
        if (created)
            delete db;
        throw;
    }
    ++m_useCount[db];
    return db;
}

void TSession::CloseDatabase(TDatabase *database)
{
    QMutexLocker lock(&m_lock);
    if (!database || !m_useCount.contains(database))
        return;
    if (--m_useCount[database] > 0)
        return;
    m_useCount.remove(database);
    if (database->Temporary() && database->DataSetCount() == 0 && !database->closing()) {
        database->Close();
        if (QThread::currentThread() == database->thread())
            delete database;
        else
            database->deleteLater();
    }
}

void TSession::DropConnections()
{
    QMutexLocker lock(&m_lock);
    for (TDatabase *db : databases())
        if (db->Temporary() && db->DataSetCount() == 0) {
            m_useCount.remove(db);
            db->Close();
            delete db;
        }
}

void TSession::setProgressHandler(std::function<bool(int, const QString &)> fn)
{
    m_progress = std::move(fn);
    for (TDatabase *db : databases())
        if (db->connection())
            applyProgress(db->connection());
}

void TSession::applyProgress(vandra::engine::Connection *c) const
{
    c->setProgressHandler(m_progress);
}

// --- TSessionList -------------------------------------------------------------------------------

int TSessionList::Count() const
{
    vandra::data::defaultSession();
    QMutexLocker lock(&m_lock);
    return int(m_sessions.size());
}

TSession *TSessionList::Sessions(int index) const
{
    vandra::data::defaultSession();
    QMutexLocker lock(&m_lock);
    if (index < 0 || index >= m_sessions.size())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_sessions[index];
}

TSession *TSessionList::CurrentSession() const
{
    {
        QMutexLocker lock(&m_lock);
        if (m_current)
            return m_current;
    }
    return vandra::data::defaultSession();
}

void TSessionList::SetCurrentSession(TSession *session)
{
    QMutexLocker lock(&m_lock);
    m_current = session;
}

TSession *TSessionList::FindSession(const QString &sessionName) const
{
    if (isDefaultName(sessionName))
        return vandra::data::defaultSession();
    QMutexLocker lock(&m_lock);
    for (TSession *s : m_sessions)
        if (s->GetSessionName().compare(sessionName, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

TSession *TSessionList::OpenSession(const QString &sessionName)
{
    TSession *s = FindSession(sessionName);
    if (!s) {
        s = new TSession(nullptr);
        s->SetSessionName(sessionName);
    }
    s->SetActive(true);
    return s;
}

void TSessionList::GetSessionNames(QStringList &list) const
{
    vandra::data::defaultSession();
    QMutexLocker lock(&m_lock);
    list.clear();
    for (TSession *s : m_sessions)
        list.append(s->GetSessionName());
}

void TSessionList::add(TSession *s)
{
    QMutexLocker lock(&m_lock);
    m_sessions.append(s);
}

void TSessionList::remove(TSession *s)
{
    QMutexLocker lock(&m_lock);
    m_sessions.removeAll(s);
    if (m_current == s)
        m_current = nullptr;
}

bool TSessionList::nameTaken(const QString &name, const TSession *except) const
{
    QMutexLocker lock(&m_lock);
    for (TSession *s : m_sessions)
        if (s != except && s->GetSessionName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TSessionList::uniqueName(const QString &base) const
{
    QMutexLocker lock(&m_lock);
    for (int n = 1;; ++n) {
        const QString name = base + QLatin1Char('_') + QString::number(n);
        bool used = false;
        for (TSession *s : m_sessions)
            used = used || s->GetSessionName().compare(name, Qt::CaseInsensitive) == 0;
        if (!used)
            return name;
    }
}
