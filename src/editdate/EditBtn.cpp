#include "editdate/EditBtn.h"

#include "platform/core/Application.h"
#include <QBitmap>
#include <QImage>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace vandra::editbtn {

QPixmap ellipseGlyph()
{
    const QImage image(QStringLiteral(":/vandra/Ellipse.png"));
    if (image.isNull())
        return {};
    QPixmap glyph = QPixmap::fromImage(image);
    // The host's transparent colour of a glyph is its bottom-left pixel.
    const QColor transparent = image.pixelColor(0, image.height() - 1);
    glyph.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent.rgb(), Qt::MaskInColor)));
    return glyph;
}

QToolButton *createSpeedButton(QLineEdit *edit)
{
    auto *button = new QToolButton(edit);
    button->setObjectName(QStringLiteral("SpeedButton"));
    // A speed button never takes the focus; the button action gives it to the edit.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    const QPixmap glyph = ellipseGlyph();
    button->setIcon(QIcon(glyph));
    button->setIconSize(glyph.size());
    layoutSpeedButton(edit, button);
    return button;
}

void layoutSpeedButton(QLineEdit *edit, QToolButton *button)
{
    // The host measures child controls from the inside of the edit's border.
    int frame = 0;
    if (edit->hasFrame()) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    }
    const int w = edit->width();
    const int h = edit->height();
    const int side = qMax(0, h - 5);
    button->setGeometry(frame + w - side - 5, frame, side, side);
}

void runButtonHandler(QLineEdit *edit, const TBtnClickEvent &handler, QString &buffer,
                      const std::function<void(QString &)> &signal)
{
    buffer = edit->text();
    if (handler)
        handler(edit, buffer);
    if (signal)
        signal(buffer);
    if (buffer != edit->text())
        edit->setText(buffer);
}

void setRightMargin(QLineEdit *edit, int width)
{
    QMargins margins = edit->textMargins();
    margins.setRight(width);
    edit->setTextMargins(margins);
}

bool isCtrlEnter(const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // The keypad flag says which Enter key it was, not a shift state.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace vandra::editbtn

TEditBtn::TEditBtn(QWidget *owner) : TEditBtnSignals(owner)
{
    initComponent(owner);
    SpeedButton = vandra::editbtn::createSpeedButton(this);
    connect(SpeedButton, &QToolButton::clicked, this, vandra::guarded([this] { OnSPClick(SpeedButton); }));
    // An edit made in code is never loaded: it gets the button's room now, or typed text would run
    // under the button. Loaded sets the same margin again for edits read from a form.
    AddSpace(vandra::editbtn::kButtonSpace);
}

TEditBtn::~TEditBtn() { releaseComponent(); }

void TEditBtn::Loaded()
{
    TComponentProtocol::Loaded();
    AddSpace(vandra::editbtn::kButtonSpace);
}

void TEditBtn::ResizeSpeedButton() { vandra::editbtn::layoutSpeedButton(this, SpeedButton); }

void TEditBtn::OnSPClick(QObject *)
{
    setFocus(Qt::OtherFocusReason);
    BtnClick();
}

void TEditBtn::BtnClick()
{
    vandra::editbtn::runButtonHandler(this, OnBtnClick, m_btnText,
                                      [this](QString &text) { Q_EMIT TEditBtnSignals::OnBtnClick(this, text); });
}

void TEditBtn::AddSpace(int width) { vandra::editbtn::setRightMargin(this, width); }

void TEditBtn::keyPressEvent(QKeyEvent *event)
{
    vandra::guardedCall([&] {
        QLineEdit::keyPressEvent(event);
        if (vandra::editbtn::isCtrlEnter(event)) {
            // Taken here, so the key does not also reach a dialog's default button.
            event->accept();
            OnSPClick(this);
        }
    });
}

void TEditBtn::resizeEvent(QResizeEvent *event)
{
    vandra::guardedCall([&] {
        QLineEdit::resizeEvent(event);
        ResizeSpeedButton();
    });
}
