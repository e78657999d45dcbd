#include "search/DBIncDialog.h"

#include "platform/core/Exception.h"
#include "platform/core/ModalResult.h"
#include "platform/data/Table.h"
#include "platform/ui/DBGrid.h"
#include "search/DBKeyCombo.h"

TDBIncDialog::TDBIncDialog(QObject *owner) : TDBDlg(owner), FForm(std::make_unique<TFormIncDlg>()) {}

TDBIncDialog::~TDBIncDialog() = default;

TDBGridColumns *TDBIncDialog::GetColumns() const { return FForm->DBGrid1->Columns(); }

void TDBIncDialog::SetColumns(TDBGridColumns *Value)
{
    if (Value != FForm->DBGrid1->Columns())
        FForm->DBGrid1->SetColumns(Value);
}

void TDBIncDialog::SetDataSource(TDataSource *Value)
{
    FDataSource = Value;
    FForm->SetDataSource(Value);
    if (GetColumns()->State() == csDefault)
        GetColumns()->RebuildColumns();
}

void TDBIncDialog::SetIniField(const QString &Value)
{
    FIniField = Value;
    FForm->DBKeyCombo1->SetIniField(Value);
}

void TDBIncDialog::Loaded()
{
    TDBGridColumns *columns = GetColumns();
    if (columns->Count() == 1 && columns->Items(0)->FieldName().isEmpty())
        columns->Clear();
    TDBDlg::Loaded();
    FForm->DBKeyCombo1->SetIniField(FIniField);
}

void TDBIncDialog::Execute()
{
    TDataSet *dataSet = vandra::search::checkedDataSet(FDataSource);
    auto *table = qobject_cast<TTable *>(dataSet);
    if (!table)
        throw Exception(QStringLiteral("DataSet must be TTable type"));

    SavedBookmark = table->GetBookmark();
    SavedIndexName = table->IndexName();
    SavedIndexFieldNames = table->IndexFieldNames();
    FForm->DBKeyCombo1->SetIniField(FIniField);

    if (vandra::ShowModal(*FForm) != mrOk) {
        // An empty table has no record to go back to.
        if (!SavedBookmark.isEmpty())
            table->GotoBookmark(SavedBookmark);
        if (SavedIndexFieldNames.isEmpty())
            table->SetIndexName(SavedIndexName);
        else
            table->SetIndexFieldNames(SavedIndexFieldNames);
    }
    table->FreeBookmark(SavedBookmark);
}
