// TDBEdit: the host's data-aware edit. A line edit bound to one field (DataField) of the current record
// of a data source's dataset (DataSource) through a TFieldDataLink.
//
// It shows the field's display text, or its editing text while it has the focus, and follows record
// changes. Typing (a character, Delete, Backspace, cut or paste) first puts the dataset in edit mode
// through the data source, as its AutoEdit allows; when the dataset cannot be edited the key is
// dropped. The typed text is written into the field when the edit is left (focus out) or on Enter,
// and whenever the dataset asks its controls for their values (Post, UpdateRecord). Esc with typed
// changes shows the field's value again (a plain Esc goes on to the form, so a dialog's Cancel button
// still works). ReadOnly makes the edit never edit the dataset.
//
// Derived classes (the edits with a button) bind through the virtual SetDataSource / SetDataField and
// may refine DataChange / EditingChange / UpdateData. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataSource.h"

#include <QLineEdit>
#include <memory>

class TField;

// The Qt signal of the edit's event, emitted after the OnChange member ran, so several handlers can
// connect(). (A base class, so that the member keeps the name.)
class VANDRA_EXPORT TDBEditSignals : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
Q_SIGNALS:
    void OnChange(QObject *Sender);
};

class VANDRA_EXPORT TDBEdit : public TDBEditSignals, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ GetDataField WRITE SetDataField)
    Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int MaxLength READ GetMaxLength WRITE SetMaxLength)

public:
    explicit TDBEdit(QWidget *owner = nullptr);
    ~TDBEdit() override;
    QObject *asObject() override { return this; }

    TDataSource *GetDataSource() const;
    virtual void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return GetDataSource(); }
    QString GetDataField() const;
    virtual void SetDataField(const QString &fieldName);
    QString DataField() const { return GetDataField(); }
    bool GetReadOnly() const;
    virtual void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return GetReadOnly(); }
    // 0 = the size of a string field (no limit for other fields).
    int GetMaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);

    // The bound field while the link is active, else nullptr.
    TField *Field() const;
    TFieldDataLink *DataLink() const { return m_link.get(); }
    // Shows the field's value again, dropping typed changes.
    void Reset();
    // Writes the typed text into the field now (nothing when the text was not changed).
    void UpdateRecord();

    // The text changed (typed, or a record's value shown).
    TNotifyEvent OnChange;

protected:
    // The field's value changed or another record became current: show it.
    virtual void DataChange();
    // The dataset entered or left edit mode.
    virtual void EditingChange();
    // Writes the text into the field (EConvertError and the field's validation propagate).
    virtual void UpdateData();

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    bool beginTyping();
    void applyReadOnly();
    void setMaxLengthKeepingSelection(int length);

    std::unique_ptr<TFieldDataLink> m_link;
    int m_maxLength = 0;
    QString m_lastShown;
    bool m_focused = false;
};
