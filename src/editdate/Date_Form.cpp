#include "editdate/Date_Form.h"

#include "platform/core/Application.h"
#include "platform/core/FormScale.h"

#include "editdate/DateDialog.h"
#include "editdate/EditBtn.h"
#include "platform/core/Conversions.h"

#include <QLabel>
#include <QPushButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

#include "platform/core/Application.h"

TDateForm *DateForm = nullptr;

TDateForm::TDateForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DateForm"));
    setWindowTitle(QStringLiteral("Date"));
    // Single fixed border without border icons: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Laid out for an 11-pixel font; with a larger user font every length grows by the same ratio.
    setFont(vandra::formFont(11));
    setFixedSize(vandra::scaled(QSize(383, 126)));

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The caller replaces the caption with its prompt: the label reaches to the edit's right end, as
    // a self-sizing label with a prompt of that length would.
    Label1->setGeometry(vandra::scaled(20), vandra::scaled(30), vandra::scaled(354), Label1->sizeHint().height());

    EditDate = new TEditBtn(this);
    EditDate->SetName(QStringLiteral("EditDate"));
    EditDate->setGeometry(vandra::scaled(QRect(17, 49, 357, 21)));
    EditDate->setText(QStringLiteral("EditDate"));
    // The form's controls are loaded from its stored form, so the edit reserves its button's space.
    EditDate->Loaded();
    EditDate->OnBtnClick = [this](QObject *sender, QString &text) { EditDateBtnClick(sender, text); };
    Label1->setBuddy(EditDate);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(vandra::scaled(QRect(144, 88, 75, 25)));
    // Not a default button, so Enter in the edit does nothing; Enter on the focused button presses
    // it (see eventFilter), as Space does.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    Button1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, vandra::guarded([this] { Button1Click(Button1); }));

    setTabOrder(Button1, EditDate);

    DateDialog = new TDateDialog(this);
    DateDialog->SetName(QStringLiteral("DateDialog"));
    DateDialog->SetInitialValue(iniNone);
}

TDateForm::~TDateForm()
{
    if (DateForm == this)
        DateForm = nullptr;
}

void TDateForm::FormActivate(QObject *) { EditDate->setText(DateToStr(vandra::editdate::Date())); }

void TDateForm::EditDateBtnClick(QObject *, QString &Text) { Text = DateDialog->Execute(Text); }

void TDateForm::Button1Click(QObject *)
{
    const QDate d = StrToDate(EditDate->text());
    EditDate->setText(QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year()));
    m_date = d;
    m_leaving = true;
    close();
}

bool TDateForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Button1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDateForm::reject()
{
    // Escape would leave the unconverted text as the answer: only OK ends the form.
    if (m_leaving)
        QDialog::reject();
}

void TDateForm::closeEvent(QCloseEvent *event)
{
    if (!m_leaving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TDateForm::showEvent(QShowEvent *event)
{
    vandra::guardedCall([&] {
        QDialog::showEvent(event);
        // Only real shows: a window system's re-show of a minimised form is spontaneous.
        if (!event->spontaneous()) {
            FormActivate(this);
            Button1->setFocus(Qt::OtherFocusReason);
        }
    });
}
