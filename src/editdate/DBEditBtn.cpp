#include "editdate/DBEditBtn.h"

#include "platform/core/Application.h"
#include <QKeyEvent>

TDBCustomEditBtn::TDBCustomEditBtn(QWidget *owner) : TDBCustomEditBtnSignals(owner)
{
    SpeedButton = vandra::editbtn::createSpeedButton(this);
    connect(SpeedButton, &QToolButton::clicked, this, vandra::guarded([this] { OnSPClick(SpeedButton); }));
    // An edit made in code is never loaded: it gets the button's room now, or typed text would run
    // under the button. Loaded sets the same margin again for edits read from a form.
    AddSpace(vandra::editbtn::kButtonSpace);
}

TDBCustomEditBtn::~TDBCustomEditBtn() = default;

void TDBCustomEditBtn::Loaded()
{
    TDBEdit::Loaded();
    AddSpace(vandra::editbtn::kButtonSpace);
}

void TDBCustomEditBtn::ResizeSpeedButton() { vandra::editbtn::layoutSpeedButton(this, SpeedButton); }

void TDBCustomEditBtn::OnSPClick(QObject *)
{
    setFocus(Qt::OtherFocusReason);
    BtnClick();
}

void TDBCustomEditBtn::BtnClick()
{
    const QString before = text();
    vandra::editbtn::runButtonHandler(this, OnBtnClick, m_btnText,
                                      [this](QString &text) { Q_EMIT TDBCustomEditBtnSignals::OnBtnClick(this, text); });
    // A value the handler set is a value: while the dataset is being edited it is written to the
    // field when the edit is left, as a typed one is. The edit still never starts editing itself,
    // and a read-only edit or field never writes.
    if (text() != before && !ReadOnly() && DataLink()->Editing() && DataLink()->CanModify())
        DataLink()->SetModified();
}

void TDBCustomEditBtn::AddSpace(int width) { vandra::editbtn::setRightMargin(this, width); }

void TDBCustomEditBtn::SetDataField(const QString &Value) { TDBEdit::SetDataField(Value); }

void TDBCustomEditBtn::SetDataSource(TDataSource *Value) { TDBEdit::SetDataSource(Value); }

void TDBCustomEditBtn::keyPressEvent(QKeyEvent *event)
{
    vandra::guardedCall([&] {
        TDBEdit::keyPressEvent(event);
        if (vandra::editbtn::isCtrlEnter(event)) {
            // Taken here, so the key does not also reach a dialog's default button.
            event->accept();
            OnSPClick(this);
        }
    });
}

void TDBCustomEditBtn::resizeEvent(QResizeEvent *event)
{
    vandra::guardedCall([&] {
        TDBEdit::resizeEvent(event);
        ResizeSpeedButton();
    });
}

TDBEditBtn::TDBEditBtn(QWidget *owner) : TDBCustomEditBtn(owner) {}

TDBEditBtn::~TDBEditBtn() = default;
