#include "search/DBLocateDialog.h"

#include "platform/core/ModalResult.h"
#include "platform/ui/DBGrid.h"
#include "search/DBKeyCombo.h"

TDBLocateDialog::TDBLocateDialog(QObject *owner) : TDBDlg(owner), FForm(std::make_unique<TFormLocateDlg>()) {}

TDBLocateDialog::~TDBLocateDialog() = default;

TDBGridColumns *TDBLocateDialog::GetColumns() const { return FForm->DBGrid1->Columns(); }

void TDBLocateDialog::SetColumns(TDBGridColumns *Value)
{
    if (Value != FForm->DBGrid1->Columns())
        FForm->DBGrid1->SetColumns(Value);
}

void TDBLocateDialog::SetDataSource(TDataSource *Value)
{
    FDataSource = Value;
    FForm->SetDataSource(Value);
    if (GetColumns()->State() == csDefault)
        GetColumns()->RebuildColumns();
}

void TDBLocateDialog::SetIniField(const QString &Value)
{
    FIniField = Value;
    FForm->DBKeyCombo1->SetIniField(Value);
}

void TDBLocateDialog::Loaded()
{
    TDBGridColumns *columns = GetColumns();
    if (columns->Count() == 1 && columns->Items(0)->FieldName().isEmpty())
        columns->Clear();
    TDBDlg::Loaded();
    FForm->DBKeyCombo1->SetIniField(FIniField);
}

void TDBLocateDialog::Refresh() { FForm->DBKeyCombo1->Refresh(); }

void TDBLocateDialog::Execute()
{
    TDataSet *dataSet = vandra::search::checkedDataSet(FDataSource);
    SavedBookmark = dataSet->GetBookmark();
    if (vandra::ShowModal(*FForm) != mrOk && !SavedBookmark.isEmpty())
        dataSet->GotoBookmark(SavedBookmark);
    dataSet->FreeBookmark(SavedBookmark);
}
