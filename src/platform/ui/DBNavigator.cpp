#include "platform/ui/DBNavigator.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSet.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

struct ButtonInfo
{
    TNavigateBtn button;
    const char *name;
    const char *glyph;
    const char *hint;
};

// The host's hints, and glyphs that need no image files.
const ButtonInfo kButtons[10] = {
    {nbFirst, "nbFirst", "|\u25C0", "First record"},
    {nbPrior, "nbPrior", "\u25C0", "Prior record"},
    {nbNext, "nbNext", "\u25B6", "Next record"},
    {nbLast, "nbLast", "\u25B6|", "Last record"},
    {nbInsert, "nbInsert", "+", "Insert record"},
    {nbDelete, "nbDelete", "\u2212", "Delete record"},
    {nbEdit, "nbEdit", "\u25B2", "Edit record"},
    {nbPost, "nbPost", "\u2713", "Post edit"},
    {nbCancel, "nbCancel", "\u2717", "Cancel edit"},
    {nbRefresh, "nbRefresh", "\u21BB", "Refresh data"},
};

int indexOf(TNavigateBtn b)
{
    for (int i = 0; i < 10; ++i)
        if (kButtons[i].button == b)
            return i;
    return -1;
}

} // namespace

class TDBNavigator::Link : public TDataLink
{
public:
    explicit Link(TDBNavigator *nav) : m_nav(nav) {}
protected:
    void ActiveChanged() override { m_nav->updateButtons(); }
    void DataSetChanged() override { m_nav->updateButtons(); }
    void DataSetScrolled(int) override { m_nav->updateButtons(); }
    void EditingChanged() override { m_nav->updateButtons(); }
    void RecordChanged(TField *) override { m_nav->updateButtons(); }
private:
    TDBNavigator *m_nav;
};

TDBNavigator::TDBNavigator(QWidget *owner)
    : TDBNavigatorSignals(owner), m_link(std::make_unique<Link>(this)),
      m_visible(TButtonSet(nbFirst | nbPrior | nbNext | nbLast | nbInsert | nbDelete | nbEdit | nbPost | nbCancel | nbRefresh))
{
    initComponent(owner);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kButtons[i].name));
        b->setText(QString::fromUtf8(kButtons[i].glyph));
        b->setToolTip(QString::fromLatin1(kButtons[i].hint));
        b->setAccessibleName(QString::fromLatin1(kButtons[i].hint));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoRaise(false);
        b->setMinimumSize(26, 24);
        const TNavigateBtn which = kButtons[i].button;
        connect(b, &QToolButton::clicked, this, vandra::guarded([this, which] { BtnClick(which); }));
        row->addWidget(b);
        m_buttons[i] = b;
    }
    updateButtons();
}

TDBNavigator::~TDBNavigator() = default;

TDataSource *TDBNavigator::GetDataSource() const { return m_link->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    updateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons)
{
    m_visible = buttons;
    for (int i = 0; i < 10; ++i)
        m_buttons[i]->setVisible(m_visible.testFlag(kButtons[i].button));
    updateButtons();
}

QToolButton *TDBNavigator::Button(TNavigateBtn button) const
{
    const int i = indexOf(button);
    return i < 0 ? nullptr : m_buttons[i];
}

void TDBNavigator::updateButtons()
{
    TDataSet *ds = m_link->Active() ? m_link->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
    const bool canModify = active && ds->CanModify() && !m_link->ReadOnly();
    const bool empty = !active || ds->IsEmpty();
    auto set = [&](TNavigateBtn b, bool on) { m_buttons[indexOf(b)]->setEnabled(on); };
    set(nbFirst, active && !ds->Bof());
    set(nbPrior, active && !ds->Bof());
    set(nbNext, active && !ds->Eof());
    set(nbLast, active && !ds->Eof());
    set(nbInsert, canModify);
    set(nbDelete, canModify && !empty);
    set(nbEdit, canModify && !editing && !empty);
    set(nbPost, canModify && editing);
    set(nbCancel, canModify && editing);
    set(nbRefresh, active && !editing);
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    QToolButton *b = Button(button);
    TDataSet *ds = m_link->DataSet();
    if (!b || !b->isEnabled() || !m_visible.testFlag(button) || !ds)
        return;
    if (BeforeAction)
        BeforeAction(this, button);
    Q_EMIT TDBNavigatorSignals::BeforeAction(this, button);
    switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
        if (m_confirmDelete && MessageDlg(QStringLiteral("Delete record?"), mtConfirmation, {mbOK, mbCancel}) != mrOk)
            return;
        ds->Delete();
        break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    }
    updateButtons();
    if (OnClick)
        OnClick(this, button);
    Q_EMIT TDBNavigatorSignals::OnClick(this, button);
}
