// Forms grow with the user's font: scale 1 at the platform's font, the font ratio above it, and
// never smaller than designed.
#include "platform/core/FormScale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// Sets the application font to the platform's font times a factor, and restores it.
class AppFontScope
{
public:
    explicit AppFontScope(double factor) : m_saved(QApplication::font())
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const int px = QFontInfo(f).pixelSize();
        f.setPixelSize(int(px * factor + 0.5));
        QApplication::setFont(f);
    }
    ~AppFontScope() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

} // namespace

TEST(FormScale, FollowsTheApplicationFontAgainstThePlatformFont)
{
    const int platformPx = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).pixelSize();
    ASSERT_GT(platformPx, 0);
    struct Case { const char *name; double factor; double low, high; };
    // The expected ranges allow for the rounding of the font to whole pixels.
    const Case cases[] = {{"platform font", 1.0, 1.0, 1.0},
                          {"one and a half", 1.5, 1.4, 1.6},
                          {"double", 2.0, 1.9, 2.1},
                          {"smaller font keeps the designed size", 0.7, 1.0, 1.0}};
    for (const Case &c : cases) {
        AppFontScope font(c.factor);
        const double s = vandra::formScale();
        EXPECT_GE(s, c.low) << c.name;
        EXPECT_LE(s, c.high) << c.name;
    }
}

TEST(FormScale, ScalesGeometryAndFontsByTheSameRatio)
{
    {
        AppFontScope font(1.0);
        EXPECT_EQ(vandra::scaled(QRect(21, 97, 318, 136)), QRect(21, 97, 318, 136));
        EXPECT_EQ(vandra::formFont().pixelSize(), 11);
        EXPECT_EQ(vandra::formFont(13).pixelSize(), 13);
    }
    AppFontScope font(2.0);
    const double s = vandra::formScale();
    EXPECT_EQ(vandra::scaled(100), int(std::lround(100 * s)));
    EXPECT_EQ(vandra::scaled(QSize(363, 285)), QSize(int(std::lround(363 * s)), int(std::lround(285 * s))));
    EXPECT_EQ(vandra::scaled(QPoint(25, 16)), QPoint(int(std::lround(25 * s)), int(std::lround(16 * s))));
    EXPECT_EQ(vandra::formFont().pixelSize(), int(std::lround(11 * s)));
    EXPECT_EQ(vandra::formFont().family(), QStringLiteral("MS Sans Serif"));
}
