// TDBEditLctDlg, a data-aware edit whose ellipsis button (or Ctrl+Enter) opens a locate dialog on
// the edit's own data source: the user moves that dataset to another record, and the edit then shows
// the bound field of the record it stands on (the chosen one after OK, the old one after Cancel).
// The edit owns its TDBLocateDialog and publishes its IniField and Columns.
#pragma once

#include "editdate/DBEditBtn.h"
#include "platform/ui/DBGridColumns.h"
#include "search/DBLocateDialog.h"

#include <memory>

class VANDRA_EXPORT TDBEditLctDlg : public TDBCustomEditBtn
{
    Q_OBJECT
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)

public:
    explicit TDBEditLctDlg(QWidget *owner = nullptr);
    ~TDBEditLctDlg() override;

    TDBLocateDialog *LocateDialog() const { return FLocateDialog.get(); }
    QString GetIniField() const { return FIniField; }
    void SetIniField(const QString &Value);
    TDBGridColumns *GetColumns() const { return FLocateDialog->GetColumns(); }
    void SetColumns(TDBGridColumns *Value) { FLocateDialog->SetColumns(Value); }

    // The inherited Loaded (the button's margin), then the dialog lists its key chooser again.
    void Loaded() override;
    // The inherited binding, then the dialog is bound to the same data source.
    void SetDataSource(TDataSource *Value) override;
    // Runs the locate dialog, then shows the bound field of the record the dataset stands on.
    void BtnClick() override;

private:
    std::unique_ptr<TDBLocateDialog> FLocateDialog;
    QString FIniField;
};
