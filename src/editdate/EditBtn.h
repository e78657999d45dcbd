// A single-line edit with a small square ellipsis button inside its right end. Pressing the button,
// or Ctrl+Enter in the edit, hands the edit's text to OnBtnClick, which may replace it: the way an
// application attaches a picker (a calendar, a lookup list) to an edit.
//
// The button mechanics (glyph, layout, Ctrl+Enter, right margin) are shared with the data-aware
// TDBCustomEditBtn through the helpers in vandra::editbtn. Main-thread only, like every widget.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"

#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QToolButton>
#include <functional>

class QKeyEvent;

// The button's event: `Sender` is the edit, `Text` its text, which the handler may change.
using TBtnClickEvent = std::function<void(QObject *Sender, QString &Text)>;

namespace vandra::editbtn {

// Width of the right margin that Loaded reserves for the button.
constexpr int kButtonSpace = 16;

// The "Ellipse" glyph of the package's resources with its white background (the colour of its
// bottom-left pixel) made transparent: three black dots.
VANDRA_EXPORT QPixmap ellipseGlyph();
// Creates the embedded button as a child of `edit` with the glyph and the arrow cursor, laid out.
VANDRA_EXPORT QToolButton *createSpeedButton(QLineEdit *edit);
// The button layout rule, in the edit's client coordinates (the area inside its frame), from the
// edit's outer width W and height H: top 0, a square of H - 5, left W - (H - 5) - 5 = W - H.
VANDRA_EXPORT void layoutSpeedButton(QLineEdit *edit, QToolButton *button);
// Sets only the right text margin of `edit`, so typed text does not run under the button.
VANDRA_EXPORT void setRightMargin(QLineEdit *edit, int width);
// The button action shared by both edits: the handler, then `signal` (the edit's Qt signal of the
// event), see the text through `buffer` and may change it; the edit shows what they left, set only
// when changed so an unchanged text fires no change.
VANDRA_EXPORT void runButtonHandler(QLineEdit *edit, const TBtnClickEvent &handler, QString &buffer,
                                    const std::function<void(QString &)> &signal = {});
// Enter (either key) with exactly Ctrl held: no Shift, no Alt, no Meta.
VANDRA_EXPORT bool isCtrlEnter(const QKeyEvent *event);

} // namespace vandra::editbtn

// The Qt signal of the button event, emitted after the OnBtnClick member ran, so several handlers
// can connect() (each sees the text the one before left). A base class, so that the member keeps the
// name.
class VANDRA_EXPORT TEditBtnSignals : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
Q_SIGNALS:
    void OnBtnClick(QObject *Sender, QString &Text);
};

class VANDRA_EXPORT TEditBtn : public TEditBtnSignals, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(QToolButton *SpeedButton READ GetSpeedButton)

public:
    // `owner` is both the owning component and the parent widget.
    explicit TEditBtn(QWidget *owner = nullptr);
    ~TEditBtn() override;

    QObject *asObject() override { return this; }

    // Runs the inherited Loaded, then reserves the button's space (AddSpace(16)). An edit created
    // from code has that margin from its constructor.
    void Loaded() override;

    // The embedded button; a child of the edit, so it lives exactly as long as the edit.
    QToolButton *SpeedButton = nullptr;
    QToolButton *GetSpeedButton() const { return SpeedButton; }

    TBtnClickEvent OnBtnClick;

    // Lays the button out from the edit's current size.
    void ResizeSpeedButton();
    // The button action: focus to the edit, then BtnClick.
    void OnSPClick(QObject *Sender);

    // Hands Text to OnBtnClick (when assigned) and shows what the handler left. An unchanged text
    // is not set again, so it fires no change notification.
    virtual void BtnClick();
    // Sets the right margin of the text area to `width` pixels.
    virtual void AddSpace(int width);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_btnText;   // the text while OnBtnClick runs
};
