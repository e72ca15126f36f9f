#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QPalette paletteWithWindow(const QColor& colour) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, colour);
    return palette;
}

TEST(AppearanceTest, DarknessIsTheWindowColourBelowHalfLightness) {
    const struct {
        QColor window;
        bool dark;
    } cases[] = {
        {QColor(0x1F, 0x1F, 0x24), true},
        {QColor(0x7F, 0x7F, 0x7F), true},
        {QColor(0x80, 0x80, 0x80), false},
        {QColor(0xEF, 0xEF, 0xEF), false},
        {Qt::white, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Appearance::isDarkPalette(paletteWithWindow(c.window)), c.dark)
            << c.window.name().toStdString();
}

TEST(AppearanceTest, NotifiesOnlyWhenTheAnswerFlips) {
    Appearance& appearance = Appearance::shared();
    QApplication::setPalette(paletteWithWindow(Qt::white));
    ASSERT_FALSE(appearance.isDark());
    QSignalSpy spy(&appearance, &Appearance::darkChanged);

    QApplication::setPalette(paletteWithWindow(QColor(0x1F, 0x1F, 0x24)));
    QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20))); // still dark
    EXPECT_TRUE(appearance.isDark());
    QApplication::setPalette(paletteWithWindow(QColor(0xEE, 0xEE, 0xEE)));
    EXPECT_FALSE(appearance.isDark());

    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

TEST(AppearanceTest, OverrideWinsOverThePaletteUntilCleared) {
    Appearance& appearance = Appearance::shared();
    QApplication::setPalette(paletteWithWindow(Qt::white));
    QSignalSpy spy(&appearance, &Appearance::darkChanged);

    appearance.setOverride(true);
    EXPECT_TRUE(appearance.isDark());
    QApplication::setPalette(paletteWithWindow(QColor(0xDD, 0xDD, 0xDD)));
    EXPECT_TRUE(appearance.isDark()) << "a palette change does not undo the override";
    appearance.setOverride(std::nullopt);
    EXPECT_FALSE(appearance.isDark());

    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

} // namespace
