#include "search/DBEditLctDlg.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

TDBEditLctDlg::TDBEditLctDlg(QWidget *owner) : TDBCustomEditBtn(owner), FLocateDialog(std::make_unique<TDBLocateDialog>())
{
}

TDBEditLctDlg::~TDBEditLctDlg() = default;

void TDBEditLctDlg::SetIniField(const QString &Value)
{
    FIniField = Value;
    FLocateDialog->SetIniField(Value);
}

void TDBEditLctDlg::Loaded()
{
    TDBCustomEditBtn::Loaded();
    FLocateDialog->Refresh();
}

void TDBEditLctDlg::SetDataSource(TDataSource *Value)
{
    TDBCustomEditBtn::SetDataSource(Value);
    FLocateDialog->SetDataSource(Value);
}

void TDBEditLctDlg::BtnClick()
{
    TDBCustomEditBtn::BtnClick();
    FLocateDialog->Execute();
    // Without a bound field there is nothing to show; the text stays as it is.
    TDataSource *source = GetDataSource();
    TDataSet *dataSet = source ? source->DataSet() : nullptr;
    if (dataSet && dataSet->Active() && !GetDataField().isEmpty())
        setText(dataSet->FieldByName(GetDataField())->AsString());
}
