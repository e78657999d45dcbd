#include "WhatToTry.h"

#include <QLabel>

namespace demo {

QLabel *whatToTry(QWidget *page, const QString &text)
{
    auto *label = new QLabel(QStringLiteral("<i>Try this:</i> %1").arg(text.toHtmlEscaped()), page);
    label->setObjectName(QStringLiteral("WhatToTry"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace demo
