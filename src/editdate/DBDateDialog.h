// TDBDateDialog, a non-visual component that shows the calendar form on a date field of a dataset
// and writes the chosen date back into the field. The record is never posted by the dialog.
#pragma once

#include "platform/core/vandra_export.h"
#include "search/DBDlg.h"

#include <QString>

class TField;

class VANDRA_EXPORT TDBDateDialog : public TDBDlg
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ GetDataField WRITE SetDataField)

public:
    explicit TDBDateDialog(QObject *owner = nullptr);
    ~TDBDateDialog() override;

    TDataSource *GetDataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *Value) { FDataSource = Value; }
    QString GetDataField() const { return m_dataField; }
    void SetDataField(const QString &Value) { m_dataField = Value; }

    // Puts the dataset into edit mode, writes now into an empty field, shows the calendar on the
    // field's date and writes the chosen date on OK. The edit mode and the value written into an
    // empty field stay after Cancel. Throws "DataSource not set" / "DataSet in DataSource not Set"
    // when the binding is incomplete, and the data layer's errors (unknown field, read-only
    // dataset) unchanged.
    virtual void ActivateForm();
    // ActivateForm, then the field's value as text.
    QString Execute();

private:
    TField *field() const;
    QString m_dataField;
};
