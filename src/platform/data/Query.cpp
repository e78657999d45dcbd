#include "platform/data/Query.h"
#include "platform/data/LiveQuery.h"
#include "platform/data/MasterLink.h"

#include <QRegularExpression>

#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/engine/Driver.h"

namespace {

// Splits SQL text around ":Name" parameters, skipping string literals, quoted names and comments
// (a ':' there is text). `pieces` gets the text between parameters (names.size() + 1 pieces).
void scanParams(const QString &sql, QStringList &names, QStringList &pieces)
{
    names.clear();
    pieces.clear();
    QString piece;
    const int n = int(sql.size());
    for (int i = 0; i < n; ++i) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('[')) {
            const QChar close = ch == QLatin1Char('[') ? QLatin1Char(']') : ch;
            piece += ch;
            for (++i; i < n; ++i) {
                piece += sql[i];
                if (sql[i] == close) {
                    if (close != QLatin1Char(']') && i + 1 < n && sql[i + 1] == close) {
                        piece += sql[++i];   // doubled quote inside the literal
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                piece += sql[i++];
            if (i < n)
                piece += sql[i];
            continue;
        }
        if (ch == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))
            && !(i > 0 && sql[i - 1] == QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            names.append(sql.mid(i + 1, j - i - 1));
            pieces.append(piece);
            piece.clear();
            i = j - 1;
            continue;
        }
        piece += ch;
    }
    pieces.append(piece);
}

} // namespace

TParam *TParams::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[size_t(index)].get();
}

TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TParam *TParams::ParamByName(const QString &name) const
{
    if (TParam *p = FindParam(name))
        return p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TParams::rebuild(const QStringList &names)
{
    std::vector<std::unique_ptr<TParam>> next;
    for (const QString &n : names) {
        bool seen = false;
        for (const auto &p : next)
            seen = seen || p->Name().compare(n, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        auto p = std::make_unique<TParam>(n);
        if (TParam *old = FindParam(n))
            p->SetValue(old->Value());
        next.push_back(std::move(p));
    }
    m_items = std::move(next);
}

TQuery::TQuery(QObject *owner) : TDBDataSet(owner), m_params(std::make_unique<TParams>()) {}

TQuery::~TQuery()
{
    CancelOpening();
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the cursor is released anyway.
    }
}

void TQuery::SetSQL(const QStringList &lines)
{
    CancelOpening();
    Close();
    m_sql = lines;
    QStringList names, pieces;
    scanParams(SQLText(), names, pieces);
    m_params->rebuild(names);
}

void TQuery::SetSQLText(const QString &text)
{
    // CR LF, lone CR and lone LF all end a line; a CR left at the end of a line would reach the engine.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    SetSQL(text.split(lineEnd));
}

void TQuery::preparedText(QString &sql, QVector<QVariant> &values) const
{
    QStringList names, pieces;
    scanParams(SQLText(), names, pieces);
    sql.clear();
    values.clear();
    for (int i = 0; i < names.size(); ++i) {
        sql += pieces[i];
        sql += QLatin1Char('?');
        values.append(m_params->ParamByName(names[i])->Value());
    }
    sql += pieces.last();
}

TDataSource *TQuery::GetDataSource() const { return m_master ? m_master->DataSource() : nullptr; }

void TQuery::SetDataSource(TDataSource *source)
{
    if (source && source->DataSet() == this)
        throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    if (!m_master) {
        m_master = std::make_unique<vandra::data::MasterDataLink>();
        m_master->changed = [this] { masterChanged(); };
    }
    m_master->SetDataSource(source);
}

void TQuery::fillParamsFromMaster()
{
    TDataSet *master = m_master && m_master->DataSource() ? m_master->DataSource()->DataSet() : nullptr;
    if (!master || !master->Active())
        return;
    QStringList linked;
    for (int i = 0; i < m_params->Count(); ++i) {
        TParam *p = m_params->Items(i);
        if (TField *f = master->FindField(p->Name())) {
            p->SetValue(master->IsEmpty() && master->State() != dsInsert ? QVariant() : f->GetValue());
            linked.append(f->FieldName());
        }
    }
    m_master->fields = linked;
}

void TQuery::masterChanged()
{
    if (!Active() || (ComponentState() & csLoading))
        return;
    // Runs again with the master's values; the position goes to the first record, as a new result.
    Close();
    Open();
}

std::unique_ptr<vandra::engine::Cursor> TQuery::CreateCursor()
{
    if (m_adoptedCursor)
        return std::move(m_adoptedCursor);
    if (SQLText().trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No SQL statement available"));
    if (m_master && m_master->DataSource())
        fillParamsFromMaster();
    vandra::engine::Connection *c = connection();
    QString sql;
    QVector<QVariant> values;
    preparedText(sql, values);
    std::unique_ptr<vandra::engine::Cursor> result = c->openQuery(sql, values);
    if (!m_requestLive)
        return result;
    // A live result needs one plain table behind it; anything else opens read-only, as the host does.
    const QString table = vandra::data::singleTableOf(sql);
    if (table.isEmpty() || !c->tableExists(table))
        return result;
    auto reopen = [c, sql, values] { return c->openQuery(sql, values); };
    std::unique_ptr<vandra::engine::Cursor> tableCursor = c->openTable(table, vandra::engine::OrderSpec{}, false);
    auto live = vandra::data::LiveQueryCursor::create(std::move(result), reopen, std::move(tableCursor));
    if (!live)
        return c->openQuery(sql, values);
    return live;
}

void TQuery::ExecSQL()
{
    if (SQLText().trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No SQL statement available"));
    const bool had = Database() != nullptr;
    vandra::engine::Connection *c = connection();
    QString sql;
    QVector<QVariant> values;
    try {
        preparedText(sql, values);
        m_rowsAffected = c->execSql(sql, values);
    } catch (...) {
        if (!had)
            CloseDatabase();
        throw;
    }
    if (!had)
        CloseDatabase();
}

void TQuery::DestroyCursor()
{
    // The dataset has released the cursor by now; the connection it ran on goes after it.
    m_adoptedCursor.reset();
    m_cursorConnection.reset();
    TDBDataSet::DestroyCursor();
}

std::shared_ptr<vandra::data::QueryOpening> TQuery::BeginBackgroundOpen()
{
    if (Active())
        return nullptr;
    if (Opening())
        throw EDatabaseError(QStringLiteral("The query is being opened already"));
    if (SQLText().trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No SQL statement available"));
    DoEvent(BeforeOpen);
    std::shared_ptr<vandra::data::QueryOpening> opening(new vandra::data::QueryOpening);
    vandra::engine::Connection *c = connection();
    preparedText(opening->m_sql, opening->m_params);
    // Inside a transaction only this connection sees its own changes: the query opens here then.
    if (!c->inTransaction()) {
        try {
            opening->m_connection = c->clone();
        } catch (const std::exception &) {
            // No second connection to be had (an in-memory database, a server at its connection
            // limit): the query is opened on the main thread instead, as documented.
            opening->m_connection.reset();
        }
    }
    if (opening->m_connection) {
        // The worker's connection reports to nobody on the main thread; it only asks whether to go on.
        vandra::data::QueryOpening *raw = opening.get();
        opening->m_connection->setProgressHandler([raw](int, const QString &) {
            raw->m_underWay = true;
            return !raw->cancelled();
        });
    }
    m_opening = opening;
    return opening;
}

bool TQuery::FinishBackgroundOpen(const std::shared_ptr<vandra::data::QueryOpening> &opening)
{
    if (!opening)
        return Active();
    if (m_opening.lock() == opening)
        m_opening.reset();
    if (opening->cancelled())
        return false;
    if (!opening->inBackground()) {
        OpenAfterBeforeOpen();
        return true;
    }
    const QString error = opening->error();
    if (!error.isEmpty())
        throw EDatabaseError(error);
    if (!opening->m_cursor)
        throw EDatabaseError(QStringLiteral("The query was not run"));
    m_adoptedCursor = std::move(opening->m_cursor);
    m_cursorConnection = std::move(opening->m_connection);
    // From now on the cursor is the main thread's: its long operations report where the database's
    // do (the opening that asked whether to go on is about to go away).
    vandra::engine::Connection *own = CursorConnection();
    m_cursorConnection->setProgressHandler(own ? own->progressHandler() : vandra::engine::ProgressFn());
    try {
        OpenAfterBeforeOpen();
    } catch (...) {
        m_adoptedCursor.reset();
        m_cursorConnection.reset();
        throw;
    }
    return true;
}

void TQuery::CancelOpening()
{
    if (std::shared_ptr<vandra::data::QueryOpening> o = m_opening.lock())
        o->cancel();
    m_opening.reset();
}
