#include "utils/Form_Edit_List.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TFormEditList::TFormEditList(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditList"));
    setWindowTitle(QStringLiteral("String List Editor"));
    // The system menu (close box) is the only border icon.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(432, 380);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setGeometry(5, 6, 313, 333);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setTabChangesFocus(true);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(344, 8, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(344, 40, 75, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(Memo, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormEditList::~TFormEditList() = default;

TModalResult TFormEditList::ShowModal()
{
    return vandra::ShowModal(*this);
}

TStringList TFormEditList::Lines() const
{
    TStringList lines;
    lines.SetText(Memo->toPlainText());
    return lines;
}

void TFormEditList::SetLines(const TStringList &lines)
{
    QString text = lines.Text();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo->setPlainText(text);
}
