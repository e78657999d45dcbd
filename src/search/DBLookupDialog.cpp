#include "search/DBLookupDialog.h"

#include "platform/core/Exception.h"
#include "platform/core/ModalResult.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "search/DBKeyCombo.h"

TDBLookupDialog::TDBLookupDialog(QObject *owner) : TDBDlg(owner), FForm(std::make_unique<TFormLocateDlg>()) {}

TDBLookupDialog::~TDBLookupDialog() = default;

void TDBLookupDialog::SetSearchSource(TDataSource *Value)
{
    FSearchSource = Value;
    FForm->SetDataSource(Value);
    if (GetColumns()->State() == csDefault)
        GetColumns()->RebuildColumns();
}

void TDBLookupDialog::SetIniField(const QString &Value)
{
    FIniField = Value;
    FForm->DBKeyCombo1->SetIniField(Value);
}

TDBGridColumns *TDBLookupDialog::GetColumns() const { return FForm->DBGrid1->Columns(); }

void TDBLookupDialog::SetColumns(TDBGridColumns *Value)
{
    if (Value != FForm->DBGrid1->Columns())
        FForm->DBGrid1->SetColumns(Value);
}

void TDBLookupDialog::Loaded()
{
    TDBGridColumns *columns = GetColumns();
    if (columns->Count() == 1 && columns->Items(0)->FieldName().isEmpty())
        columns->Clear();
    TDBDlg::Loaded();
    FForm->DBKeyCombo1->SetIniField(FIniField);
}

void TDBLookupDialog::Refresh() { FForm->DBKeyCombo1->Refresh(); }

QString TDBLookupDialog::Execute()
{
    TDataSource *search = FSearchSource;
    TDataSource *target = FDataSource;
    if (!search || !target)
        throw Exception(QStringLiteral("DataSource or SearchSource not set"));
    if (!search->DataSet() || !target->DataSet())
        throw Exception(QStringLiteral("DataSet in DataSource or SearchSource not Set"));
    TDataSet *searchSet = search->DataSet();
    TDataSet *targetSet = target->DataSet();

    SavedBookmark = searchSet->GetBookmark();
    if (vandra::ShowModal(*FForm) == mrOk) {
        if (!(ComponentState() & csDesigning)) {
            if (target->State() != dsEdit && target->State() != dsInsert)
                targetSet->Edit();
            targetSet->FieldByName(FFieldName)->SetValue(searchSet->FieldByName(FSearchField)->GetValue());
        }
    } else if (!SavedBookmark.isEmpty()) {
        searchSet->GotoBookmark(SavedBookmark);
    }
    searchSet->FreeBookmark(SavedBookmark);
    return targetSet->FieldByName(FFieldName)->AsString();
}
