#include "Rudedoruz/NSFontExt.h"

#include <QApplication>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// Whatever faces the desktop has, an application font is never thinner than light: a
// family without a light face gives its regular one, not an extra-light or thin one.
TEST(NSFontExt, everyWeightResolvesToAFaceAtLeastAsHeavyAsLight) {
    const struct {
        const char* name;
        QFont font;
        int atLeast;
    } cases[] = {{"light", rdz::NSFontExt::appLightFont(15), QFont::Light},
                 {"regular", rdz::NSFontExt::appFont(13), QFont::Normal},
                 {"medium", rdz::NSFontExt::appMediumFont(14), QFont::Normal},
                 {"bold", rdz::NSFontExt::appBoldFont(15), QFont::DemiBold}};
    for (const auto& c : cases) {
        EXPECT_GE(QFontInfo(c.font).weight(), c.atLeast) << c.name;
    }
}

// Sizes are written for a 13-point system font: on a 9, 11 or 15-point desktop every
// size scales by the same factor, so labels keep their proportion to the buttons.
TEST(NSFontExt, sizesScaleWithTheDesktopFontOverThirteen) {
    const QFont desktop = QApplication::font();
    for (const qreal desktopSize : {9.0, 11.0, 13.0, 15.0}) {
        QFont font = desktop;
        font.setPointSizeF(desktopSize);
        QApplication::setFont(font);
        for (const qreal size : {11.0, 13.0, 17.0}) {
            EXPECT_DOUBLE_EQ(rdz::NSFontExt::appFont(size).pointSizeF(), size * desktopSize / 13)
                << size << " on " << desktopSize;
            EXPECT_DOUBLE_EQ(rdz::NSFontExt::appBoldFont(size).pointSizeF(), size * desktopSize / 13);
        }
    }
    QApplication::setFont(desktop);
}

// Lengths in points keep room for the text they hold: they grow with a desktop font larger
// than the 13 pixels they were written for, by the same factor as its text, and never shrink.
TEST(NSFontExt, lengthsGrowWithALargeDesktopFontAndNeverShrink) {
    const QFont desktop = QApplication::font();
    qreal previous = 0;
    for (const qreal desktopSize : {7.0, 9.0, 11.0, 15.0, 20.0}) {
        QFont font = desktop;
        font.setPointSizeF(desktopSize);
        QApplication::setFont(font);
        const qreal bar = rdz::NSFontExt::scaled(80);
        EXPECT_GE(bar, 80) << desktopSize;
        EXPECT_GE(bar, previous) << desktopSize;
        const int pixels = QFontInfo(font).pixelSize();
        if (pixels > 13) {
            EXPECT_DOUBLE_EQ(bar / 80, pixels / 13.0) << desktopSize;
        }
        previous = bar;
    }
    EXPECT_GT(previous, 80);
    QApplication::setFont(desktop);
}

} // namespace
