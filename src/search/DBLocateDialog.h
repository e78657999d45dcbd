// TDBLocateDialog, the locate dialog: a non-visual component that shows its form (TFormLocateDlg)
// over any dataset. The user picks a field, types a value and presses Enter to locate (partial,
// case-insensitive, through the engine); OK keeps the record, Cancel goes back to the one of the
// start. One form for the component's whole life, as for TDBIncDialog.
#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/DBGridColumns.h"
#include "search/DBDlg.h"
#include "search/Form_LocateDlg.h"

#include <memory>

class VANDRA_EXPORT TDBLocateDialog : public TDBDlg
{
    Q_OBJECT
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)

public:
    explicit TDBLocateDialog(QObject *owner = nullptr);
    ~TDBLocateDialog() override;

    TDBGridColumns *GetColumns() const;
    void SetColumns(TDBGridColumns *Value);
    TDataSource *GetDataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *Value);
    QString GetIniField() const { return FIniField; }
    void SetIniField(const QString &Value);

    void Loaded() override;
    // Lists the form's key chooser again and selects IniField.
    void Refresh();
    // Throws "DataSource not set" / "DataSet in DataSource not Set" before anything changes;
    // otherwise shows the form and, unless OK was pressed, goes back to the record of the start.
    void Execute();

    TFormLocateDlg *Form() const { return FForm.get(); }

private:
    std::unique_ptr<TFormLocateDlg> FForm;
    QString FIniField;
    TBookmark SavedBookmark;
};
