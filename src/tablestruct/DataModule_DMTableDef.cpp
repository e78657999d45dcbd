#include "tablestruct/DataModule_DMTableDef.h"

#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"

#include <QFileInfo>

#include <optional>

TDMTableDef *DMTableDef = nullptr;

TDMTableDef::TDMTableDef(QObject *owner) : TComponent(owner)
{
    setObjectName(QStringLiteral("DMTableDef"));
    ReadTable = new TTable(this);
    ReadTable->SetName(QStringLiteral("ReadTable"));
    ReadTable->SetSessionName(QStringLiteral("Session_1"));
    WriteTable = new TTable(this);
    WriteTable->SetName(QStringLiteral("WriteTable"));
    WriteTable->SetSessionName(QStringLiteral("Session_1"));
    Session = new TSession(this);
    Session->SetName(QStringLiteral("Session"));
    // Binds ReadTable and WriteTable to a session name of their own.
    Session->SetAutoSessionName(true);
    Session->SetActive(true);
}

TDMTableDef::~TDMTableDef()
{
    if (DMTableDef == this)
        DMTableDef = nullptr;
    ReadTable->Close();
    WriteTable->Close();
}

namespace vandra::tablestruct {

TargetEngine targetEngineOf(TTable &table)
{
    const QString db = table.DatabaseName();
    QString driver = QStringLiteral("STANDARD");
    QStringList params;
    if (::Session->IsAlias(db)) {
        driver = ::Session->GetAliasDriverName(db).toUpper();
        ::Session->GetAliasParams(db, params);
    }
    if (driver == QLatin1String("SQLITE"))
        return TargetEngine::Sqlite;
    if (driver == QLatin1String("POSTGRES"))
        return TargetEngine::Postgres;
    if (driver != QLatin1String("STANDARD"))
        return TargetEngine::Other;
    const QString suffix = QFileInfo(table.engineTableName()).suffix().toLower();
    if (suffix == QLatin1String("db"))
        return TargetEngine::Paradox;
    if (suffix == QLatin1String("dbf"))
        return TargetEngine::DBase;
    if (suffix == QLatin1String("txt"))
        return TargetEngine::Ascii;
    for (const QString &p : params) {
        if (!p.startsWith(QLatin1String("DEFAULT DRIVER="), Qt::CaseInsensitive))
            continue;
        const QString d = p.mid(15).trimmed().toUpper();
        if (d.contains(QLatin1String("DBASE")))
            return TargetEngine::DBase;
        if (d.contains(QLatin1String("ASCII")))
            return TargetEngine::Ascii;
    }
    return TargetEngine::Paradox;
}

QString targetEngineName(TargetEngine engine)
{
    switch (engine) {
    case TargetEngine::Paradox: return QStringLiteral("a Paradox table");
    case TargetEngine::DBase: return QStringLiteral("a dBASE table");
    case TargetEngine::Ascii: return QStringLiteral("an ASCII table");
    case TargetEngine::Sqlite: return QStringLiteral("a SQLite table");
    case TargetEngine::Postgres: return QStringLiteral("a PostgreSQL table");
    case TargetEngine::Other: break;
    }
    return QStringLiteral("the table");
}

vandra::engine::Capabilities tableCapabilities(TTable &table)
{
    TSession *session = table.DBSession();
    TDatabase *db = session->OpenDatabase(table.DatabaseName());
    struct Close {
        TSession *s;
        TDatabase *d;
        ~Close() { s->CloseDatabase(d); }
    } close{session, db};
    return db->connection()->capabilitiesFor(table.engineTableName());
}

bool engineHoldsType(const vandra::engine::Capabilities &caps, TFieldType type)
{
    return caps.creatableTypes.contains(type);
}

bool engineHoldsIndex(const vandra::engine::Capabilities &caps, TargetEngine engine, const vandra::engine::IndexDesc &index,
                      QString *why)
{
    if (!index.options.testFlag(ixExpression) && index.expression.isEmpty())
        return true;
    // The engine checks the expression itself; here only whether the engine keeps expression indexes.
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (index.expression.trimmed().isEmpty())
        return refuse(QStringLiteral("an expression index needs an expression"));
    if (!caps.indexOptions.testFlag(ixExpression))
        return refuse(QStringLiteral("%1 has no expression indexes (expression %2)").arg(targetEngineName(engine), index.expression.trimmed()));
    return true;
}

void CheckTableDefinition(TTable &table)
{
    const TargetEngine engine = targetEngineOf(table);
    // A database that cannot be opened is the creation's failure, reported by it as the engine's (a
    // false result of TTblStruc::CreateTable); only the definition's own faults are refused here.
    std::optional<vandra::engine::Capabilities> caps;
    try {
        caps = tableCapabilities(table);
    } catch (const Exception &) {
    }
    TFieldDefs *fields = table.FieldDefs();
    for (int i = 0; i < fields->Count(); ++i) {
        const TFieldDef *f = fields->Items(i);
        if (caps && !engineHoldsType(*caps, f->DataType()))
            throw EDatabaseError(QStringLiteral("Field \"%1\" has type %2, which %3 cannot hold")
                                     .arg(f->Name(), fieldTypeName(f->DataType()), targetEngineName(engine)));
    }
    TIndexDefs *indexes = table.IndexDefs();
    for (int i = 0; i < indexes->Count(); ++i) {
        const TIndexDef *ix = indexes->Items(i);
        vandra::engine::IndexDesc d;
        d.name = ix->Name();
        d.fields = ix->Fields();
        d.options = ix->Options();
        d.expression = ix->Expression();
        QString why;
        if (caps && !engineHoldsIndex(*caps, engine, d, &why))
            throw EDatabaseError(QStringLiteral("Index \"%1\": %2").arg(ix->Name(), why));
        for (const QString &name : d.fieldList()) {
            if (fields->IndexOf(name.trimmed()) < 0)
                throw EDatabaseError(QStringLiteral("Index \"%1\" names field \"%2\", which the table does not have")
                                         .arg(ix->Name(), name.trimmed()));
        }
        if (d.fieldList().isEmpty() && d.expression.isEmpty())
            throw EDatabaseError(QStringLiteral("Index \"%1\" has no fields").arg(ix->Name()));
    }
}

} // namespace vandra::tablestruct
