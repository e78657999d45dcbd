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
