// TQuery: an engine dataset over the rows of an SQL statement run on a database. Open() may run on a
// worker thread (TThreadQuery): it then only talks to the engine; its data events reach data sources
// on the main thread. Parameters are written ":Name" in the SQL and set through Params before Open or
// ExecSQL; their values are bound, never pasted into the text.
#pragma once

#include "platform/data/BDEDataSet.h"
#include "platform/data/BackgroundOpen.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class VANDRA_EXPORT TParam
{
public:
    explicit TParam(QString name) : m_name(std::move(name)) {}
    QString Name() const { return m_name; }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant &v) { m_value = v; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    void Clear() { m_value = QVariant(); }
    QString AsString() const { return m_value.toString(); }
    void SetAsString(const QString &v) { m_value = v; }
    int AsInteger() const { return m_value.toInt(); }
    void SetAsInteger(int v) { m_value = v; }
    double AsFloat() const { return m_value.toDouble(); }
    void SetAsFloat(double v) { m_value = v; }
    void SetAsDateTime(const QDateTime &v) { m_value = v; }
    void SetAsDate(const QDate &v) { m_value = v; }
    void SetAsBoolean(bool v) { m_value = v; }

private:
    QString m_name;
    QVariant m_value;
};

class VANDRA_EXPORT TParams
{
public:
    int Count() const { return int(m_items.size()); }
    TParam *Items(int index) const;                   // EDatabaseError "List index out of bounds (i)"
    TParam *operator[](int index) const { return Items(index); }
    TParam *FindParam(const QString &name) const;     // case-insensitive; nullptr when absent
    TParam *ParamByName(const QString &name) const;   // EDatabaseError "Parameter 'X' not found"
    void Clear() { m_items.clear(); }

    // Internal: rebuilds the list from the names in SQL order, keeping values of names that stay.
    void rebuild(const QStringList &names);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

class VANDRA_EXPORT TQuery : public TDBDataSet
{
    Q_OBJECT
    Q_PROPERTY(QStringList SQL READ GetSQL WRITE SetSQL)
    Q_PROPERTY(bool RequestLive READ GetRequestLive WRITE SetRequestLive)

public:
    explicit TQuery(QObject *owner = nullptr);
    ~TQuery() override;

    // Changing the SQL closes the query, as in the host.
    QStringList GetSQL() const { return m_sql; }
    void SetSQL(const QStringList &lines);
    QString SQLText() const { return m_sql.join(QLatin1Char('\n')); }
    void SetSQLText(const QString &text);
    // Accepted and ignored: query results are read-only.
    bool GetRequestLive() const { return m_requestLive; }
    void SetRequestLive(bool v) { m_requestLive = v; }

    TParams *Params() const { return m_params.get(); }
    TParam *ParamByName(const QString &name) const { return m_params->ParamByName(name); }

    // Runs a statement that returns no rows.
    void ExecSQL();
    qint64 RowsAffected() const { return m_rowsAffected; }

    // Internal: the SQL text with ":Name" parameters turned into "?" and the values in bind order.
    void preparedText(QString &sql, QVector<QVariant> &values) const;

    // Opening in the background (platform/data/BackgroundOpen.h), main thread only. Begin runs
    // BeforeOpen and prepares what the worker needs (nullptr when the query is open already); Finish
    // adopts the worker's cursor and completes the opening, or raises the worker's error; it returns
    // false, leaving the query closed, when the opening was cancelled. While an opening is under way
    // the query is Opening() and not Active; closing it or changing its SQL cancels the opening.
    std::shared_ptr<vandra::data::QueryOpening> BeginBackgroundOpen();
    bool FinishBackgroundOpen(const std::shared_ptr<vandra::data::QueryOpening> &opening);
    bool Opening() const { return !m_opening.expired(); }
    void CancelOpening();

protected:
    std::unique_ptr<vandra::engine::Cursor> CreateCursor() override;
    void DestroyCursor() override;
    void InternalAbandonOpening() override { CancelOpening(); }

private:
    QStringList m_sql;
    bool m_requestLive = false;
    qint64 m_rowsAffected = -1;
    std::unique_ptr<TParams> m_params;
    std::weak_ptr<vandra::data::QueryOpening> m_opening;
    // A cursor handed over by a background opening, and the connection it runs on (kept until the
    // cursor is released).
    std::unique_ptr<vandra::engine::Cursor> m_adoptedCursor;
    std::unique_ptr<vandra::engine::Connection> m_cursorConnection;
};
