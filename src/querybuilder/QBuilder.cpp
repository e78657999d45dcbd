#include "querybuilder/QBuilder.h"

#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

ErrNoFileName::ErrNoFileName() : Exception(QStringLiteral("Must Specify FileName First !")) {}

QString GetFileDir(const QString &AliasName)
{
    QStringList params;
    Session->GetAliasParams(AliasName, params);
    const QString key = QStringLiteral("PATH=");
    QString result;
    for (const QString &line : params) {
        const qsizetype at = line.indexOf(key);
        if (at >= 0)
            result = line.mid(at + key.size());
    }
    return result;
}

QString QueryFileFolder(const QString &AliasName)
{
    QString dir = GetFileDir(AliasName);
    if (dir.isEmpty() && Session->GetAliasDriverName(AliasName) == QLatin1String("SQLITE")) {
        QStringList params;
        Session->GetAliasParams(AliasName, params);
        const QString key = QStringLiteral("DATABASE NAME=");
        for (const QString &line : params)
            if (line.startsWith(key, Qt::CaseInsensitive) && line.size() > key.size())
                dir = QFileInfo(line.mid(key.size())).absolutePath();
    }
    if (dir.isEmpty())
        throw Exception(QStringLiteral("The alias \"%1\" names no folder (PATH=) for the query files.").arg(AliasName));
    return dir;
}

namespace {

// The tables named after FROM in SQL the builder wrote (" FROM a ,b" up to WHERE, ORDER BY or the
// end), without their quotes; empty when the text is not of that form.
QStringList fromTables(const QString &sql)
{
    static const QRegularExpression from(QStringLiteral("^SELECT .*? FROM (.+?)(?: WHERE | ORDER BY |$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto m = from.match(sql);
    if (!m.hasMatch())
        return {};
    QStringList out;
    static const QRegularExpression name(QStringLiteral("^(?:\"((?:[^\"]|\"\")+)\"|([A-Za-z_][A-Za-z0-9_]*))$"));
    for (const QString &part : m.captured(1).split(QLatin1Char(','))) {
        const auto n = name.match(part.trimmed());
        if (!n.hasMatch())
            return {};   // not a plain list of tables: nothing to check
        out << (n.captured(1).isEmpty() ? n.captured(2) : n.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\"")));
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TThreadQuery

TThreadQuery::TThreadQuery(QObject *owner) : TComponent(owner) {}

TThreadQuery::~TThreadQuery() = default;

void TThreadQuery::Execute()
{
    if (!m_query)
        throw Exception(QStringLiteral("Must assign Query First !"));
    if (!m_datasource)
        throw Exception(QStringLiteral("Must assign Datasource first !"));
    if (Opening())
        throw Exception(QStringLiteral("The query is still being opened: wait until it is open, or stop it first."));
    // A stopped opening still holds the query until its engine call returns: a second worker on the
    // same query would race it.
    if (Busy())
        throw Exception(QStringLiteral("The query is still being stopped: try again in a moment."));
    m_worker = new TQThread(m_query, m_datasource, UpdateMessage);   // releases itself when it has ended
}

bool TThreadQuery::Opening() const
{
    return m_worker && !m_worker->Cancelled() && !m_worker->Connected() && !m_worker->isFinished();
}

void TThreadQuery::Cancel()
{
    if (m_worker)
        m_worker->Cancel();
}

// ---------------------------------------------------------------------------------------------
// TQBuilder

TQBuilder::TQBuilder(QObject *owner) : TComponent(owner) {}

TQBuilder::~TQBuilder() = default;

TQuery *TQBuilder::threadQueryQuery() const
{
    return m_threadQuery ? m_threadQuery->GetQuery() : nullptr;
}

void TQBuilder::SetDatabaseName(const QString &v)
{
    m_databaseName = v;
    if (ComponentState() & csLoading)
        return;
    if (TQuery *q = threadQueryQuery())
        q->SetDatabaseName(v);
}

void TQBuilder::SetSQL(const QString &v)
{
    m_sql = v;
    if (ComponentState() & csLoading)
        return;
    if (TQuery *q = threadQueryQuery()) {
        // The query's text is set as a whole and split into lines at CR LF, CR or LF.
        TStringList lines;
        lines.SetText(m_qResult == qrSQL ? v : m_frontSQL + QStringLiteral("\r\n") + v);
        q->SetSQL(lines.toQStringList());
    }
}

void TQBuilder::SetActive(bool v)
{
    // A stored Active of true never starts anything while the owner is being loaded.
    if (ComponentState() & csLoading)
        return;
    if (v) {
        if (m_threadQuery && !m_sql.isEmpty()) {
            m_threadQuery->Execute();
            m_active = true;
        }
        return;
    }
    if (m_threadQuery && m_threadQuery->Opening()) {
        // The worker owns the query until it is done; it closes it again itself.
        m_threadQuery->Cancel();
        if (m_threadQuery->UpdateMessage)
            m_threadQuery->UpdateMessage(QString());
        m_active = false;
        return;
    }
    if (TQuery *q = threadQueryQuery()) {
        q->Close();
        if (m_threadQuery->UpdateMessage)
            m_threadQuery->UpdateMessage(QString());
        m_active = false;
    }
}

void TQBuilder::Execute()
{
    if (!m_threadQuery)
        throw Exception(QStringLiteral("ThreadQuery property not Set !"));

    auto dialog = std::make_unique<TQAlias>();
    QAlias = dialog.get();
    dialog->AliasBox->setEditText(m_databaseName);
    dialog->AliasBoxChange(dialog->AliasBox);
    dialog->SelectedTableBox->SetItems(m_tables.toQStringList());
    dialog->TblDelSelected();
    dialog->SelAddBtn->setVisible(m_allowAddDel);
    dialog->SelDelBtn->setVisible(m_allowAddDel);
    if (m_fileAlias.isEmpty())
        throw Exception(QStringLiteral("FileAlias property require !"));
    dialog->DataFile = QueryFileFolder(m_fileAlias) + QLatin1Char('/') + m_fileName;
    dialog->ResultType = m_qResult;
    dialog->SQLText = m_sql;
    dialog->DatabaseName = m_databaseName;
    if (dialog->ShowModal() != mrOk)
        return;

    const QString sql = dialog->SQLText;
    dialog.reset();
    // A query designed on another alias names tables this database does not have: refused here,
    // before it runs, rather than failing on the worker.
    if (m_qResult == qrSQL && !m_databaseName.isEmpty()) {
        QStringList have;
        Session->GetTableNames(m_databaseName, QString(), true, false, have);
        for (const QString &t : fromTables(sql))
            if (!have.contains(t, Qt::CaseInsensitive))
                throw Exception(QStringLiteral("The query uses the table \"%1\", which the database \"%2\" does not "
                                               "have: it was designed on another database.")
                                    .arg(t, m_databaseName));
    }
    SetSQL(sql);
    TQuery *q = threadQueryQuery();
    if (!q)
        throw Exception(QStringLiteral("ThreadQuery's Query property not Set !"));
    if (m_threadQuery->Opening())
        throw Exception(QStringLiteral("The query is still being opened: wait until it is open, or stop it first."));
    q->SetDatabaseName(m_databaseName);
    m_threadQuery->Execute();
}

// ===============================================================================================
// Design-time editors of TQBuilder's properties
// ===============================================================================================

#include "querybuilder/SelectFileU.h"

namespace {

TQBuilder *editedBuilder(const TPropertyEditor &editor)
{
    auto *b = qobject_cast<TQBuilder *>(editor.GetComponent(0));
    if (!b)
        throw Exception(QStringLiteral("%1 edits a TQBuilder only").arg(QLatin1String(editor.metaObject()->className())));
    return b;
}

const QString kFileAliasRequired = QStringLiteral("FileAlias property require !");

// A builder that names no database yet opens the dialog with no tables listed: the session has no
// tables for the empty name, and the developer picks the alias in the dialog.
void showAlias(TQAlias &dialog, const QString &databaseName)
{
    dialog.AliasBox->setEditText(databaseName);
    if (!databaseName.isEmpty())
        dialog.AliasBoxChange(dialog.AliasBox);
}

} // namespace

TPropertyAttributes TQBDatabaseNameProperty::GetAttributes() const { return paValueList; }

void TQBDatabaseNameProperty::GetValues(const TGetStrProc &proc) const
{
    QStringList names;
    Session->GetDatabaseNames(names);
    for (const QString &n : names)
        proc(n);
}

TPropertyAttributes TQBFileAliasProperty::GetAttributes() const { return paValueList; }

void TQBFileAliasProperty::GetValues(const TGetStrProc &proc) const
{
    QStringList names;
    Session->GetDatabaseNames(names);
    // The names of the application's database components are no aliases: they have no driver of
    // their own to ask for (and no folder for GetFileDir), so they are not offered.
    for (const QString &n : names)
        if (Session->IsAlias(n) && Session->GetAliasDriverName(n) == QLatin1String("STANDARD"))
            proc(n);
}

TPropertyAttributes TQBSQLProperty::GetAttributes() const { return paDialog; }

QString TQBSQLProperty::GetValue() const { return QStringLiteral("[SQL List]"); }

void TQBSQLProperty::Edit()
{
    TQBuilder *b = editedBuilder(*this);
    if (b->GetFileName().isEmpty())
        throw ErrNoFileName();
    auto dialog = std::make_unique<TQAlias>();
    if (b->GetFileAlias().isEmpty())
        throw Exception(kFileAliasRequired);
    dialog->DataFile = GetFileDir(b->GetFileAlias()) + QLatin1Char('/') + b->GetFileName();
    showAlias(*dialog, b->GetDatabaseName());
    dialog->SelectedTableBox->SetItems(b->GetTables().toQStringList());
    dialog->TblDelSelected();
    dialog->ResultType = b->GetQResult();
    // At design time the developer may always add and delete saved queries.
    dialog->SelAddBtn->setVisible(true);
    dialog->SelDelBtn->setVisible(true);
    dialog->ShowModal();
    b->SetSQL(dialog->SQLText);
    Modified();
}

TPropertyAttributes TQBFileNameProperty::GetAttributes() const { return paDialog; }

void TQBFileNameProperty::Edit()
{
    TQBuilder *b = editedBuilder(*this);
    auto picker = std::make_unique<TSelectFileForm>();
    if (b->GetFileAlias().isEmpty())
        throw Exception(kFileAliasRequired);
    const QString folder = GetFileDir(b->GetFileAlias());
    picker->FileListBox->SetDirectory(folder);
    picker->FileListBox->SetMask(QStringLiteral("*.SLD"));
    picker->ShowModal();
    // The picked file's name without its folder and without ".SLD".
    QString name = picker->FileListBox->FileName();
    const QString prefix = picker->FileListBox->Directory().endsWith(QLatin1Char('/'))
                               ? picker->FileListBox->Directory()
                               : picker->FileListBox->Directory() + QLatin1Char('/');
    if (name.startsWith(prefix))
        name = name.mid(prefix.size());
    name.chop(4);
    SetStrValue(name);
}

TPropertyAttributes TQBTablesProperty::GetAttributes() const { return paDialog; }

QString TQBTablesProperty::GetValue() const { return QStringLiteral("[Tables List]"); }

void TQBTablesProperty::Edit()
{
    TQBuilder *b = editedBuilder(*this);
    auto dialog = std::make_unique<TQAlias>();
    showAlias(*dialog, b->GetDatabaseName());
    dialog->SelectedTableBox->SetItems(b->GetTables().toQStringList());
    dialog->TblDelSelected();
    dialog->SelectPage(TQAlias::AliasSheetIndex);
    dialog->ShowModal();
    b->SetDatabaseName(dialog->AliasBox->currentText());
    QStringList tables;
    for (int i = 0; i < dialog->SelectedTableBox->count(); ++i)
        tables << dialog->SelectedTableBox->item(i)->text();
    b->Tables().Assign(tables);
    Modified();
}
