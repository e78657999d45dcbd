// TDBCustomEditBtn, the data-aware edit with the ellipsis button: a TDBEdit bound to a field through
// DataSource and DataField, with the button mechanics of TEditBtn. It is the base of the edits that
// open the package's dialogs (locate, lookup, date), which replace BtnClick and react to binding
// changes through the virtual SetDataSource / SetDataField. TDBEditBtn publishes OnBtnClick.
#pragma once

#include "editdate/EditBtn.h"
#include "platform/ui/DBEdit.h"

// The Qt signal of the button event, emitted after the OnBtnClick member ran (see TEditBtnSignals).
class VANDRA_EXPORT TDBCustomEditBtnSignals : public TDBEdit
{
    Q_OBJECT
public:
    using TDBEdit::TDBEdit;
Q_SIGNALS:
    void OnBtnClick(QObject *Sender, QString &Text);
};

class VANDRA_EXPORT TDBCustomEditBtn : public TDBCustomEditBtnSignals
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(QToolButton *SpeedButton READ GetSpeedButton)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ GetDataField WRITE SetDataField)

public:
    explicit TDBCustomEditBtn(QWidget *owner = nullptr);
    ~TDBCustomEditBtn() override;

    // Runs the inherited Loaded, then reserves the button's space (AddSpace(16)).
    void Loaded() override;

    // The embedded button; a child of the edit, so it lives exactly as long as the edit.
    QToolButton *SpeedButton = nullptr;
    QToolButton *GetSpeedButton() const { return SpeedButton; }

    void ResizeSpeedButton();
    // The button action: focus to the edit, then BtnClick.
    void OnSPClick(QObject *Sender);

    // Hands Text to OnBtnClick (when assigned) and shows what the handler left. The edit does not put
    // the dataset into edit mode for it; when the dataset is already being edited (and neither the
    // edit nor the field is read-only), a changed text counts as typed: it is written into the field
    // when the edit is left, on Enter, or when the dataset asks for its controls' values.
    virtual void BtnClick();
    virtual void AddSpace(int width);
    // The inherited binding, unchanged; virtual so that descendants hear of binding changes.
    void SetDataField(const QString &Value) override;
    void SetDataSource(TDataSource *Value) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    TBtnClickEvent OnBtnClick;   // published by TDBEditBtn; descendants may assign it from code

private:
    QString m_btnText;   // the text while OnBtnClick runs
};

class VANDRA_EXPORT TDBEditBtn : public TDBCustomEditBtn
{
    Q_OBJECT

public:
    explicit TDBEditBtn(QWidget *owner = nullptr);
    ~TDBEditBtn() override;

    using TDBCustomEditBtn::OnBtnClick;
};
