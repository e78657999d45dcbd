#include "editdate/DBDateDialog.h"

#include "editdate/DateDialog.h"
#include "editdate/PickDateU.h"
#include "platform/core/Exception.h"
#include "platform/core/ModalResult.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <memory>

TDBDateDialog::TDBDateDialog(QObject *owner) : TDBDlg(owner) {}

TDBDateDialog::~TDBDateDialog() = default;

TField *TDBDateDialog::field() const
{
    // The same messages as the other data dialogs, instead of a crash on a missing binding.
    if (!FDataSource)
        throw Exception(QStringLiteral("DataSource not set"));
    TDataSet *dataSet = FDataSource->DataSet();
    if (!dataSet)
        throw Exception(QStringLiteral("DataSet in DataSource not Set"));
    return dataSet->FieldByName(m_dataField);
}

void TDBDateDialog::ActivateForm()
{
    TField *f = field();
    TDataSet *dataSet = FDataSource->DataSet();
    if (dataSet->State() != dsEdit && dataSet->State() != dsInsert)
        dataSet->Edit();
    auto form = std::make_unique<TBrDateForm>();
    BrDateForm = form.get();
    const QDateTime value = f->AsDateTime();
    if (f->IsNull() || !value.isValid()) {
        const QDateTime now = vandra::editdate::Now();
        f->SetAsDateTime(now);
        form->SetDate(now);
    } else {
        form->SetDate(value);
    }
    if (vandra::ShowModal(*form) == mrOk)
        f->SetAsDateTime(form->GetDate());
    form.reset();
    BrDateForm = nullptr;
}

QString TDBDateDialog::Execute()
{
    ActivateForm();
    return field()->AsString();
}
