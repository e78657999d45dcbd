#include "querybuilder/QBComboSelU.h"

#include "platform/core/Application.h"
#include "platform/core/FormScale.h"

#include <QScreen>

TQBComboSel *QBComboSel = nullptr;

TQBComboSel::TQBComboSel(QWidget *parent) : TclQBuild(parent)
{
    setObjectName(QStringLiteral("QBComboSel"));
    setWindowTitle(QStringLiteral("Variable Combo Selection"));
    setFixedSize(vandra::scaled(QSize(299, 141)));

    Prompt = new QLabel(QStringLiteral("Prompt"), this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setGeometry(vandra::scaled(QRect(16, 16, 267, 16)));
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox"));
    ComboBox->setEditable(true);
    ComboBox->setInsertPolicy(QComboBox::NoInsert);
    ComboBox->setGeometry(vandra::scaled(QRect(16, 40, 267, 22)));
    Prompt->setBuddy(ComboBox);
    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setGeometry(vandra::scaled(QRect(112, 96, 75, 25)));
    // The default button: Enter anywhere in the form presses it.
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, vandra::guarded([this] { OkBtnClick(); }));
}

TQBComboSel::~TQBComboSel()
{
    if (QBComboSel == this)
        QBComboSel = nullptr;
}

void TQBComboSel::OkBtnClick()
{
    // Closing: the caller reads the text whatever the result.
    accept();
}

void TQBComboSel::showEvent(QShowEvent *e)
{
    vandra::guardedCall([&] {
        TclQBuild::showEvent(e);
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
        ComboBox->setFocus();
    });
}
