// TCustomDBSearch, the base of the search edits (TDBLocate, TDBInc): a single-line edit with a data
// source, the name of the field to search on and the not-found event. TDBSearch publishes the
// standard edit members. The data-source reference clears itself when the data source is
// destroyed. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"
#include "platform/data/DataSource.h"

#include <QLineEdit>
#include <QString>
#include <functional>


// The Qt signals of the search edits' events, named and typed as the events and emitted after their
// members ran, so several handlers can connect(). (A base class, so that the members keep the names.)
class VANDRA_EXPORT TCustomDBSearchSignals : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
Q_SIGNALS:
    void OnSearchNotFound(QObject *Sender);
    void OnChange(QObject *Sender);
    void OnKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
};

class VANDRA_EXPORT TCustomDBSearch : public TCustomDBSearchSignals, public TComponentProtocol
{
    Q_OBJECT

public:
    // `owner` is both the owning component and the parent widget. A new search edit is empty.
    explicit TCustomDBSearch(QWidget *owner = nullptr);
    ~TCustomDBSearch() override;
    QObject *asObject() override { return this; }

    TDataSource *GetDataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *Value) { FDataSource = Value; }
    TDataSource *DataSource() const { return GetDataSource(); }
    QString GetSearchField() const { return FSearchField; }
    void SetSearchField(const QString &Value) { FSearchField = Value; }
    QString SearchField() const { return FSearchField; }

    // Calls OnSearchNotFound with the edit as sender, when assigned.
    virtual void DoSearchNotFound();
    // The change step, run after every change of the text (typed or assigned): fires OnChange.
    virtual void Change();

    TNotifyEvent OnSearchNotFound;
    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;

protected:
    // The key-down step: fires OnKeyDown, then the edit's own handling. A key the handler cleared
    // goes no further. Descendants add their step before calling it.
    virtual void KeyDown(QKeyEvent *event);
    // Runs KeyDown guarded.
    void keyPressEvent(QKeyEvent *event) override;
    // Sets the text with the change step run unguarded, so that its errors reach the caller.
    void setTextAndChange(const QString &text);

private:
    TComponentRef<TDataSource> FDataSource;
    QString FSearchField;
    bool m_directChange = false;
};

class VANDRA_EXPORT TDBSearch : public TCustomDBSearch
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(QString SearchField READ GetSearchField WRITE SetSearchField)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)

public:
    explicit TDBSearch(QWidget *owner = nullptr);
    ~TDBSearch() override;
};
