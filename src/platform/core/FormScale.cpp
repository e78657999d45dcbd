#include "platform/core/FormScale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace vandra {

double formScale()
{
    const int platform = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).pixelSize();
    const int current = QFontInfo(QApplication::font()).pixelSize();
    if (platform <= 0 || current <= 0)
        return 1.0;
    return std::max(1.0, double(current) / double(platform));
}

QFont formFont(int designPixels)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(scaled(designPixels));
    return f;
}

int scaled(int designPixels)
{
    return int(std::lround(designPixels * formScale()));
}

QPoint scaled(QPoint design) { return {scaled(design.x()), scaled(design.y())}; }

QSize scaled(QSize design) { return {scaled(design.width()), scaled(design.height())}; }

QRect scaled(QRect design) { return {scaled(design.topLeft()), scaled(design.size())}; }

} // namespace vandra
