// TDBEditDateDlg, a data-aware edit with the ellipsis button bound to a date field: the button (or
// Ctrl+Enter) opens the calendar on the field's date, writes the chosen date into the field (putting
// the dataset into edit mode) and shows the field's text.
#pragma once

#include "editdate/DBEditBtn.h"

#include <memory>

class TDBDateDialog;

class VANDRA_EXPORT TDBEditDateDlg : public TDBCustomEditBtn
{
    Q_OBJECT

public:
    explicit TDBEditDateDlg(QWidget *owner = nullptr);
    ~TDBEditDateDlg() override;

    void Loaded() override;
    // The inherited BtnClick, then the date dialog; the edit then shows the field's text. Errors of
    // the dialog and of the data layer propagate unchanged.
    void BtnClick() override;
    // The inherited binding, then the same binding for the date dialog.
    void SetDataSource(TDataSource *Value) override;
    void SetDataField(const QString &Value) override;

    TDBDateDialog *DateDialog() const { return m_dateDialog.get(); }

private:
    std::unique_ptr<TDBDateDialog> m_dateDialog;   // no owner: the edit's own
};
