// TQBuilder lets the user of an application design, or pick from a saved list, an SQL query at run
// time (the builder dialog TQAlias) and opens the result in the background through TThreadQuery.
// TThreadQuery opens a given TQuery on a worker thread (TQThread) and then connects a given data
// source to it. Also here: GetFileDir (the folder behind a database alias) and ErrNoFileName.
//
// References to other components (ThreadQuery, Query, Datasource) are plain, not owned, and clear
// themselves when the referred component is destroyed. Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Exception.h"
#include "platform/core/StringList.h"
#include "querybuilder/QAliasU.h"
#include "querybuilder/QThreadU.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"

#include <QPointer>

// "Must Specify FileName First !"
class VANDRA_EXPORT ErrNoFileName : public Exception
{
public:
    ErrNoFileName();
};

// The folder of a database alias: the text after "PATH=" of the last parameter line of the alias
// that contains "PATH=", as the alias stores it; empty when no line does. An unknown alias is the
// session's error.
VANDRA_EXPORT QString GetFileDir(const QString &AliasName);

// The folder where the builder keeps its ".SLD" and ".Var" files for `AliasName`: GetFileDir, or for
// an SQLITE alias without "PATH=" the folder of its database file. Never empty: an alias that names
// no folder is refused with a message (the files would otherwise go to the filesystem root).
VANDRA_EXPORT QString QueryFileFolder(const QString &AliasName);

class VANDRA_EXPORT TThreadQuery : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TQuery *Query READ GetQuery WRITE SetQuery)
    Q_PROPERTY(TDataSource *Datasource READ GetDatasource WRITE SetDatasource)

public:
    explicit TThreadQuery(QObject *owner = nullptr);
    ~TThreadQuery() override;

    TQuery *GetQuery() const { return m_query; }
    void SetQuery(TQuery *query) { m_query = query; }
    TQuery *Query() const { return m_query; }
    TDataSource *GetDatasource() const { return m_datasource; }
    void SetDatasource(TDataSource *source) { m_datasource = source; }
    TDataSource *Datasource() const { return m_datasource; }

    // Receives the progress texts; may be left empty. A running worker keeps the value it was
    // started with.
    TUpdateMessage UpdateMessage;

    // Starts a worker that opens Query and then connects Datasource to it; returns at once.
    // "Must assign Query First !" / "Must assign Datasource first !" when a reference is missing;
    // while an opening started here still runs, a second one is refused with a message.
    void Execute();
    // Whether an opening started by Execute is still running and not cancelled.
    bool Opening() const;
    // Whether a worker started by Execute still exists (also a cancelled one not yet ended).
    bool Busy() const { return !m_worker.isNull(); }
    // Ends a running opening without connecting anything (see TQThread::Cancel).
    void Cancel();

private:
    TComponentRef<TQuery> m_query;
    TComponentRef<TDataSource> m_datasource;
    QPointer<TQThread> m_worker;
};

class VANDRA_EXPORT TQBuilder : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString FrontSQL READ GetFrontSQL WRITE SetFrontSQL)
    Q_PROPERTY(bool AllowAddDel READ GetAllowAddDel WRITE SetAllowAddDel)
    Q_PROPERTY(QString DatabaseName READ GetDatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(TStringList SQLList READ GetSQLList WRITE SetSQLList)
    Q_PROPERTY(TQAlias::TQBResultType QResult READ GetQResult WRITE SetQResult)
    Q_PROPERTY(QString FileName READ GetFileName WRITE SetFileName)
    Q_PROPERTY(QString SQL READ GetSQL WRITE SetSQL)
    Q_PROPERTY(TStringList Tables READ GetTables WRITE SetTables)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(TThreadQuery *ThreadQuery READ GetThreadQuery WRITE SetThreadQuery)
    Q_PROPERTY(QString FileAlias READ GetFileAlias WRITE SetFileAlias)

public:
    explicit TQBuilder(QObject *owner = nullptr);
    ~TQBuilder() override;

    QString GetFrontSQL() const { return m_frontSQL; }
    void SetFrontSQL(const QString &v) { m_frontSQL = v; }
    bool GetAllowAddDel() const { return m_allowAddDel; }
    void SetAllowAddDel(bool v) { m_allowAddDel = v; }
    QString GetDatabaseName() const { return m_databaseName; }
    // Also sets the database name of the thread query's query.
    void SetDatabaseName(const QString &v);
    // The lists belong to the builder for its whole life: setting one copies the lines into it.
    TStringList GetSQLList() const { return m_sqlList; }
    void SetSQLList(const TStringList &v) { m_sqlList.Assign(v); }
    TStringList &SQLList() { return m_sqlList; }
    TQBResultType GetQResult() const { return m_qResult; }
    void SetQResult(TQBResultType v) { m_qResult = v; }
    QString GetFileName() const { return m_fileName; }
    void SetFileName(const QString &v) { m_fileName = v; }
    QString GetSQL() const { return m_sql; }
    // Also loads the thread query's query: the text itself for qrSQL, FrontSQL, a line break and the
    // text for qrCriteria.
    void SetSQL(const QString &v);
    TStringList GetTables() const { return m_tables; }
    void SetTables(const TStringList &v) { m_tables.Assign(v); }
    TStringList &Tables() { return m_tables; }
    bool GetActive() const { return m_active; }
    // True starts the background opening (when there is a ThreadQuery and SQL), false closes the
    // query and sends the empty text to the thread query's UpdateMessage.
    void SetActive(bool v);
    TThreadQuery *GetThreadQuery() const { return m_threadQuery; }
    void SetThreadQuery(TThreadQuery *v) { m_threadQuery = v; }
    QString GetFileAlias() const { return m_fileAlias; }
    void SetFileAlias(const QString &v) { m_fileAlias = v; }

    // Shows the builder dialog and, on OK, loads its SQL into the thread query's query and starts
    // opening it in the background.
    void Execute();

private:
    TQuery *threadQueryQuery() const;
    QString m_frontSQL;
    bool m_allowAddDel = false;
    QString m_databaseName;
    TStringList m_sqlList;
    TQBResultType m_qResult = qrSQL;
    QString m_fileName;
    QString m_sql;
    TStringList m_tables;
    bool m_active = false;
    TComponentRef<TThreadQuery> m_threadQuery;
    QString m_fileAlias;
};

// ===============================================================================================
// Design-time editors of TQBuilder's properties (registered by the package's registry). Each acts on
// the first selected component, which must be a TQBuilder; errors reach the design tool.
// ===============================================================================================

#include "platform/design/PropertyEditor.h"

// DatabaseName: a drop-down of the default session's database names, in the session's order.
class VANDRA_EXPORT TQBDatabaseNameProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    void GetValues(const TGetStrProc &proc) const override;
};

// FileAlias: a drop-down of the database names whose driver is exactly "STANDARD".
class VANDRA_EXPORT TQBFileAliasProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    void GetValues(const TGetStrProc &proc) const override;
};

// SQLList: shows "[SQL List]"; Edit opens the builder dialog on the saved queries of FileAlias and
// FileName and writes the picked query (or the empty text) to the builder's SQL.
class VANDRA_EXPORT TQBSQLProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    // "Must Specify FileName First !" without FileName, "FileAlias property require !" without
    // FileAlias; no dialog is shown then.
    void Edit() override;
};

// FileName: Edit opens the file picker on the ".SLD" files of FileAlias's folder and sets FileName to
// the picked file's base name (the empty text when none is picked).
class VANDRA_EXPORT TQBFileNameProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    // "FileAlias property require !" without FileAlias; no window is shown then.
    void Edit() override;
};

// Tables: shows "[Tables List]"; Edit opens the builder dialog on its Alias page and takes the alias
// and the selected tables from it.
class VANDRA_EXPORT TQBTablesProperty : public TStringProperty
{
    Q_OBJECT

public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    void Edit() override;
};
