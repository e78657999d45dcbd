#include "search/DBSearch.h"

#include "search/Guarded.h"

#include <QKeyEvent>

TCustomDBSearch::TCustomDBSearch(QWidget *owner) : TCustomDBSearchSignals(owner)
{
    initComponent(owner);
    setText(QString());
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_directChange)
            vandra::search::guarded([this] { Change(); });
    });
}

TCustomDBSearch::~TCustomDBSearch() { releaseComponent(); }

void TCustomDBSearch::DoSearchNotFound()
{
    if (OnSearchNotFound)
        OnSearchNotFound(this);
    Q_EMIT TCustomDBSearchSignals::OnSearchNotFound(this);
}

void TCustomDBSearch::Change()
{
    if (OnChange)
        OnChange(this);
    Q_EMIT TCustomDBSearchSignals::OnChange(this);
}

void TCustomDBSearch::setTextAndChange(const QString &text)
{
    if (text == this->text())
        return;   // an equal text is no change
    m_directChange = true;
    setText(text);
    m_directChange = false;
    Change();
}

void TCustomDBSearch::keyPressEvent(QKeyEvent *event)
{
    vandra::search::guarded([&] { KeyDown(event); });
}

void TCustomDBSearch::KeyDown(QKeyEvent *event)
{
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(this, key, event->modifiers());
    Q_EMIT TCustomDBSearchSignals::OnKeyDown(this, key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TDBSearch::TDBSearch(QWidget *owner) : TCustomDBSearch(owner) {}

TDBSearch::~TDBSearch() = default;
