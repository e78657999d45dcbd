#include "platform/ui/Button.h"

#include "platform/core/Application.h"
#include "platform/core/FormFile.h"

TButton::TButton(QWidget *owner) : TControlBounds<TButtonSignals>(owner)
{
    initComponent(owner);
    resize(75, 25);
    connect(this, &QPushButton::clicked, this, vandra::guarded([this] { Click(); }));
}

TButton::~TButton() { releaseComponent(); }

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
    Q_EMIT TButtonSignals::OnClick(this);
}

namespace {
const bool registered = (vandra::registerComponentClass<TButton>(QStringLiteral("TButton")), true);
} // namespace
