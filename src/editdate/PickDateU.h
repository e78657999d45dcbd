// TBrDateForm, the modal calendar form of the date dialogs: a month grid with buttons and keys that
// move by month (Ctrl + Up/Down) and by year (Alt + Up/Down), and a title with the month and year.
#pragma once

#include "platform/core/vandra_export.h"

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

class VANDRA_EXPORT TBrDateForm : public QDialog
{
    Q_OBJECT

public:
    explicit TBrDateForm(QWidget *parent = nullptr);
    ~TBrDateForm() override;

    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label2;
    QFrame *Bevel1;
    QToolButton *PrevMonthBtn;
    QToolButton *NextMonthBtn;
    QLabel *TitleLabel;
    QToolButton *PrevYearBtn;
    QToolButton *NextYearBtn;
    QLabel *Label4;
    QLabel *Label5;
    QCalendarWidget *Calendar1;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;

    // The calendar's date; the time of day is not kept (GetDate gives midnight).
    void SetDate(const QDateTime &Value);
    QDateTime GetDate() const;

    // The calendar's own moves: the same day of the previous or next month or year, clamped to the
    // last day of a shorter month.
    void PrevMonthBtnClick(QObject *Sender);
    void NextMonthBtnClick(QObject *Sender);
    void PrevYearBtnClick(QObject *Sender);
    void NextYearBtnClick(QObject *Sender);
    // Shows the calendar's month and year in TitleLabel ("February, 1995").
    void Calendar1Change(QObject *Sender);
    // The form sees every key before its controls (key preview). Ctrl+Up/Down moves a month,
    // Alt+Up/Down a year; `Key` is then cleared (0) so the calendar does not move its selection too.
    void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);

    // The arrow glyph of the four speed buttons: 14 x 14, black on olive (the transparent colour).
    static QPixmap arrowGlyph(bool up);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The form that a date dialog shows, while it shows it; null otherwise.
extern VANDRA_EXPORT TBrDateForm *BrDateForm;
