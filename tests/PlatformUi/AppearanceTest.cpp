/*
 * Checks how the application tells a dark palette from a light one, when it announces a change,
 * and that menus keep a visible border on a dark page. The tests steer it through the application
 * palette and an override, both shared by the whole process, so each test sets the palette it
 * needs first. The signal checks run no event loop, so a notification must have arrived by the
 * time the setter returns.
 */
#include "Platform/Ui/Appearance.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <cmath>

using namespace platform;

namespace {

// Starts from the current application palette and replaces the window colour in all of its colour
// groups.
QPalette paletteWithWindow(const QColor& colour) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, colour);
    return palette;
}

// The two middle greys sit on either side of the limit: 0x7F is 127/255, about 0.498 and dark,
// while 0x80 is 128/255, about 0.502 and light.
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
    // A known light start is needed, or the first dark palette would be no flip. The spy is
    // created afterwards so that this change is not counted.
    QApplication::setPalette(paletteWithWindow(Qt::white));
    ASSERT_FALSE(appearance.isDark());
    QSignalSpy spy(&appearance, &Appearance::darkChanged);

    QApplication::setPalette(paletteWithWindow(QColor(0x1F, 0x1F, 0x24)));
    QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20))); // still dark
    EXPECT_TRUE(appearance.isDark());
    QApplication::setPalette(paletteWithWindow(QColor(0xEE, 0xEE, 0xEE)));
    EXPECT_FALSE(appearance.isDark());

    // Three palette changes but two flips. This must stop the test on failure because the entries
    // are indexed next.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

TEST(AppearanceTest, OverrideWinsOverThePaletteUntilCleared) {
    Appearance& appearance = Appearance::shared();
    QApplication::setPalette(paletteWithWindow(Qt::white));
    QSignalSpy spy(&appearance, &Appearance::darkChanged);

    // The palette is light, so forcing dark is itself a flip and gives the first signal.
    appearance.setOverride(true);
    EXPECT_TRUE(appearance.isDark());
    QApplication::setPalette(paletteWithWindow(QColor(0xDD, 0xDD, 0xDD)));
    EXPECT_TRUE(appearance.isDark()) << "a palette change does not undo the override";
    // Without the override the light palette answers again, which is the second signal. It also
    // leaves the shared object following the palette for later tests.
    appearance.setOverride(std::nullopt);
    EXPECT_FALSE(appearance.isDark());

    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

// A menu opened over a dark page (the browser's 1F1F24) must show where it ends: with the
// edge style its outermost pixels stand out from the page, whatever the base style does
// with its own border, and they are the same for every menu of the application.
TEST(AppearanceTest, MenusShowAnEdgeOnADarkPage) {
    QPalette dark(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
    dark.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    QApplication::setPalette(dark);
    // Installed before the menus are created, so they are polished and measured with it.
    Appearance::useEdgeStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QColor page(0x1F, 0x1F, 0x24);
    // Relative luminance as used for contrast ratios: each channel is made linear first, then
    // weighted by how bright it looks.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    QList<QColor> edges;
    for (QWidget* parent : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(new QWidget)}) {
        QMenu* menu = new QMenu(parent);
        menu->addAction(QStringLiteral("Extract To..."));
        menu->addAction(QStringLiteral("Preview"));
        // The menus are never shown, so polishing and sizing are done by hand before grab() paints
        // them into an image.
        menu->ensurePolished();
        menu->resize(menu->sizeHint());
        const QImage photo = menu->grab().toImage();
        // The middles of the left, top and right edges, away from the actual corners, where a
        // style may round the border.
        for (const QPoint corner : {QPoint(0, photo.height() / 2), QPoint(photo.width() / 2, 0),
                                    QPoint(photo.width() - 1, photo.height() / 2)}) {
            const QColor edge = photo.pixelColor(corner);
            // The page's luminance is about 0.014, so its term is about 0.064. Pure black would
            // reach only 0.064 / 0.05 = 1.28, so an edge passes only by being lighter, from a
            // luminance of about 0.078.
            const double lighter = std::max(luminance(edge), luminance(page)) + 0.05;
            const double darker = std::min(luminance(edge), luminance(page)) + 0.05;
            EXPECT_GE(lighter / darker, 2.0)
                << edge.name().toStdString() << " at " << corner.x() << "," << corner.y();
        }
        edges << photo.pixelColor(0, photo.height() / 2);
        // The menu goes before its parent, which would otherwise delete it first and leave this
        // pointer dangling. Deleting the null parent of the first round does nothing.
        delete menu;
        delete parent;
    }
    EXPECT_EQ(edges[0], edges[1]) << "a menu with a parent and one without share one edge";
}

} // namespace
