// Forms of the package are laid out in pixels for an 11-pixel "MS Sans Serif". When the user runs
// with a larger font than the platform's own, a form grows by the same ratio (as forms that scale
// with the system font always have), so that its captions fit their frames and no tab is cut.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vandra {

// The application font's pixel height over the platform's general font's, never below 1: a form
// is never drawn smaller than it was designed. Exactly 1 while the application keeps the
// platform's font. Main thread only (reads QApplication::font()).
VANDRA_EXPORT double formScale();

// The package's form font: "MS Sans Serif" (the default sans-serif face where it is missing),
// designPixels high at scale 1, grown by formScale().
VANDRA_EXPORT QFont formFont(int designPixels = 11);

// A design-time length, position, size or rectangle at the current scale, rounded to whole pixels.
VANDRA_EXPORT int scaled(int designPixels);
VANDRA_EXPORT QPoint scaled(QPoint design);
VANDRA_EXPORT QSize scaled(QSize design);
VANDRA_EXPORT QRect scaled(QRect design);

} // namespace vandra
