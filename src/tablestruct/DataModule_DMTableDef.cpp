#include "tablestruct/DataModule_DMTableDef.h"

#include "platform/core/Exception.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"

#include <QFileInfo>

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

// The types each engine refuses, as docs/field-types.md lists them.
bool engineHoldsType(TargetEngine engine, TFieldType type)
{
    if (type == ftUnknown || type == ftCursor || int(type) < 0 || int(type) >= FieldTypeCount)
        return false;
    switch (engine) {
    case TargetEngine::Paradox:
        return type != ftWord && type != ftVarBytes && type != ftDBaseOle && type != ftTypedBinary;
    case TargetEngine::DBase:
        return type != ftTime && type != ftBytes && type != ftVarBytes && type != ftParadoxOle;
    case TargetEngine::Ascii:
        switch (type) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
        case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
            return false;
        default:
            return true;
        }
    case TargetEngine::Sqlite:
    case TargetEngine::Postgres:
    case TargetEngine::Other:
        return true;
    }
    return true;
}

bool engineHoldsIndex(TargetEngine engine, const vandra::engine::IndexDesc &index, QString *why)
{
    if (!index.options.testFlag(ixExpression) && index.expression.isEmpty())
        return true;
    // A dBASE table keeps an expression index as a tag of its .MDX (the engine checks the expression
    // itself); Paradox and ASCII tables have none.
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (index.expression.trimmed().isEmpty())
        return refuse(QStringLiteral("an expression index needs an expression"));
    if (engine == TargetEngine::Paradox || engine == TargetEngine::Ascii)
        return refuse(QStringLiteral("%1 has no expression indexes (expression %2)").arg(targetEngineName(engine), index.expression.trimmed()));
    return true;
}

void CheckTableDefinition(TTable &table)
{
    const TargetEngine engine = targetEngineOf(table);
    TFieldDefs *fields = table.FieldDefs();
    for (int i = 0; i < fields->Count(); ++i) {
        const TFieldDef *f = fields->Items(i);
        if (!engineHoldsType(engine, f->DataType()))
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
        if (!engineHoldsIndex(engine, d, &why))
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
