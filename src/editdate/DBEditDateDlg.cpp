#include "editdate/DBEditDateDlg.h"

#include "editdate/DBDateDialog.h"

TDBEditDateDlg::TDBEditDateDlg(QWidget *owner)
    : TDBCustomEditBtn(owner), m_dateDialog(std::make_unique<TDBDateDialog>())
{
}

TDBEditDateDlg::~TDBEditDateDlg() = default;

void TDBEditDateDlg::Loaded() { TDBCustomEditBtn::Loaded(); }

void TDBEditDateDlg::BtnClick()
{
    TDBCustomEditBtn::BtnClick();
    // A read-only edit (or a field that cannot be written) never writes the field: the calendar
    // would put the dataset into edit mode and store the picked date.
    if (ReadOnly() || (DataLink()->Active() && !DataLink()->CanModify()))
        return;
    setText(m_dateDialog->Execute());
}

void TDBEditDateDlg::SetDataSource(TDataSource *Value)
{
    TDBCustomEditBtn::SetDataSource(Value);
    m_dateDialog->SetDataSource(Value);
}

void TDBEditDateDlg::SetDataField(const QString &Value)
{
    TDBCustomEditBtn::SetDataField(Value);
    m_dateDialog->SetDataField(Value);
}
