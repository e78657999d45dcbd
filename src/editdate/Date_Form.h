// TDateForm, the small modal form that asks for one date: the user types it or picks it from the
// calendar through the edit's ellipsis button, and OK turns it into the numeric text
// month/day/year ("3/9/1997") in EditDate, whatever the locale's date order. The caller sets
// Label1's caption to its prompt, shows the form and reads EditDate's text (or Date()).
//
// The form is left only through OK, with a date it has read: Escape and the window system's close
// request are ignored, so the text left in EditDate is always a converted date. Enter on the focused
// OK button presses it; Enter in the edit does nothing.
#pragma once

#include "platform/core/vandra_export.h"

#include <QDate>
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class TDateDialog;
class TEditBtn;

class VANDRA_EXPORT TDateForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDateForm(QWidget *parent = nullptr);
    ~TDateForm() override;

    QLabel *Label1;
    TEditBtn *EditDate;
    QPushButton *Button1;
    TDateDialog *DateDialog;   // owned by the form

    // Puts today's date, in the short date format, into EditDate. Runs each time the form is shown,
    // so it replaces whatever the caller put there.
    void FormActivate(QObject *Sender);
    // Opens the calendar on the typed date; `Text` becomes the picked date, or stays after Cancel.
    void EditDateBtnClick(QObject *Sender, QString &Text);
    // Rewrites EditDate as month/day/year and closes the form (with the Cancel result: the button
    // carries no modal result). A text that is not a date throws EConvertError and leaves the form
    // open with the text unchanged.
    void Button1Click(QObject *Sender);

    // The date OK accepted; invalid until then.
    QDate Date() const { return m_date; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDate m_date;
    bool m_leaving = false;   // set by OK: the one way out
};

// The form that the saved-query runner shows to prompt for a date variable, while it shows it.
extern VANDRA_EXPORT TDateForm *DateForm;
