// TDBNavigator: the host's row of record buttons over a data source's dataset (first, prior, next,
// last, insert, delete, edit, post, cancel, refresh). Each button is enabled as the dataset's state
// allows (nothing while it is closed; moving only where there is somewhere to go; post and cancel only
// while editing; changing only a dataset that can be modified) and follows every state change
// through its data link. The buttons are tool buttons named after their TNavigateBtn ("nbFirst"), with
// the host's hints as tool tips and accessible names, reached with Tab and pressed with Space.
// Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataSource.h"
#include "platform/ui/UiEnums.h"

#include <QWidget>
#include <functional>
#include <memory>

class QToolButton;
class TDBNavigator;

using TNavClick = std::function<void(QObject *Sender, TNavigateBtn Button)>;

// The Qt signals of the navigator's events, each named as its event and emitted after the event's
// member ran, so several handlers can connect(): connect(nav, &TDBNavigatorSignals::OnClick, ...).
// (They live in a base class so that the event members of TDBNavigator can carry the same names.)
class VANDRA_EXPORT TDBNavigatorSignals : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
Q_SIGNALS:
    void BeforeAction(QObject *Sender, VandraUi::TNavigateBtn Button);
    void OnClick(QObject *Sender, VandraUi::TNavigateBtn Button);
};

class VANDRA_EXPORT TDBNavigator : public TDBNavigatorSignals, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(VandraUi::TButtonSet VisibleButtons READ GetVisibleButtons WRITE SetVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ GetConfirmDelete WRITE SetConfirmDelete)

public:
    explicit TDBNavigator(QWidget *owner = nullptr);
    ~TDBNavigator() override;
    QObject *asObject() override { return this; }

    TDataSource *GetDataSource() const;
    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return GetDataSource(); }
    // All ten by default.
    TButtonSet GetVisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSet buttons);
    TButtonSet VisibleButtons() const { return m_visible; }
    // Delete asks "Delete record?" first (OK / Cancel) when true, the default.
    bool GetConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool v) { m_confirmDelete = v; }
    bool ConfirmDelete() const { return m_confirmDelete; }

    // Does what the button does, as a click would (nothing when the button is disabled or hidden).
    // Errors of the dataset propagate to the caller; a click shows them in the error box.
    void BtnClick(TNavigateBtn button);
    // The button widget, for tests and layouts.
    QToolButton *Button(TNavigateBtn button) const;

    // BeforeAction runs before the button's action (throw to stop it); OnClick after it.
    TNavClick BeforeAction;
    TNavClick OnClick;

private:
    class Link;
    friend class Link;
    void updateButtons();
    std::unique_ptr<Link> m_link;
    QToolButton *m_buttons[10] = {};
    TButtonSet m_visible;
    bool m_confirmDelete = true;
};
