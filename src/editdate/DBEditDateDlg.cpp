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
