#include "querybuilder/QBuilder.h"

#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"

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
    new TQThread(m_query, m_datasource, UpdateMessage);   // releases itself when it has ended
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
    dialog->DataFile = GetFileDir(m_fileAlias) + QLatin1Char('/') + m_fileName;
    dialog->ResultType = m_qResult;
    dialog->SQLText = m_sql;
    if (dialog->ShowModal() != mrOk)
        return;

    SetSQL(dialog->SQLText);
    dialog.reset();
    TQuery *q = threadQueryQuery();
    if (!q)
        throw Exception(QStringLiteral("ThreadQuery's Query property not Set !"));
    q->SetDatabaseName(m_databaseName);
    m_threadQuery->Execute();
}
