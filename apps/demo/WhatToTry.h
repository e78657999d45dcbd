// The line under a page's heading that tells a visitor what to try on the page.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace demo {

// A word-wrapped label named "WhatToTry", shown on the page's own background in italics.
QLabel *whatToTry(QWidget *page, const QString &text);

} // namespace demo
