#include "search/DBEditLkDlg.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

TDBEditLkDlg::TDBEditLkDlg(QWidget *owner) : TDBCustomEditBtn(owner), FLookupDialog(std::make_unique<TDBLookupDialog>())
{
}

TDBEditLkDlg::~TDBEditLkDlg() = default;

void TDBEditLkDlg::SetKeyField(const QString &Value)
{
    FKeyField = Value;
    FLookupDialog->SetFieldName(Value);
}

void TDBEditLkDlg::Loaded()
{
    TDBCustomEditBtn::Loaded();
    FLookupDialog->Refresh();
}

void TDBEditLkDlg::SetDataSource(TDataSource *Value)
{
    TDBCustomEditBtn::SetDataSource(Value);
    FLookupDialog->SetDataSource(Value);
}

void TDBEditLkDlg::BtnClick()
{
    TDBCustomEditBtn::BtnClick();
    TDataSource *search = FLookupDialog->GetSearchSource();
    TDataSource *target = GetDataSource();
    // With a binding missing there is nothing to pre-position; the dialog then says what is missing.
    if (search && search->DataSet() && target && target->DataSet()) {
        const QVariant key = target->DataSet()->FieldByName(FKeyField)->GetValue();
        search->DataSet()->Locate(FLookupDialog->GetSearchField(), key, TLocateOptions());
    }
    FLookupDialog->Execute();
}
