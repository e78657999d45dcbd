// TDBEditLkDlg, a data-aware edit whose ellipsis button (or Ctrl+Enter) opens a lookup dialog: the
// search dataset (SearchSource) is first moved to the record whose SearchField equals the current
// value of KeyField in the edit's dataset (an exact match; none leaves it where it was), the user
// picks a record, and on OK its SearchField value is copied into KeyField of the edit's dataset,
// which is left in edit mode. The edit owns its TDBLookupDialog and publishes its settings.
#pragma once

#include "editdate/DBEditBtn.h"
#include "platform/ui/DBGridColumns.h"
#include "search/DBLookupDialog.h"

#include <memory>

class VANDRA_EXPORT TDBEditLkDlg : public TDBCustomEditBtn
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *SearchSource READ GetSearchSource WRITE SetSearchSource)
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)
    Q_PROPERTY(QString IniField READ GetIniField WRITE SetIniField)
    Q_PROPERTY(QString SearchField READ GetSearchField WRITE SetSearchField)
    Q_PROPERTY(QString KeyField READ GetKeyField WRITE SetKeyField)

public:
    explicit TDBEditLkDlg(QWidget *owner = nullptr);
    ~TDBEditLkDlg() override;

    TDBLookupDialog *LookupDialog() const { return FLookupDialog.get(); }
    TDataSource *GetSearchSource() const { return FLookupDialog->GetSearchSource(); }
    void SetSearchSource(TDataSource *Value) { FLookupDialog->SetSearchSource(Value); }
    TDBGridColumns *GetColumns() const { return FLookupDialog->GetColumns(); }
    void SetColumns(TDBGridColumns *Value) { FLookupDialog->SetColumns(Value); }
    QString GetIniField() const { return FLookupDialog->GetIniField(); }
    void SetIniField(const QString &Value) { FLookupDialog->SetIniField(Value); }
    QString GetSearchField() const { return FLookupDialog->GetSearchField(); }
    void SetSearchField(const QString &Value) { FLookupDialog->SetSearchField(Value); }
    QString GetKeyField() const { return FKeyField; }
    // Also the lookup dialog's target field (FieldName).
    void SetKeyField(const QString &Value);

    void Loaded() override;
    // The inherited binding, then the edit's data source becomes the lookup target.
    void SetDataSource(TDataSource *Value) override;
    // Pre-positions the search dataset, then runs the lookup dialog.
    void BtnClick() override;

private:
    std::unique_ptr<TDBLookupDialog> FLookupDialog;
    QString FKeyField;
};
