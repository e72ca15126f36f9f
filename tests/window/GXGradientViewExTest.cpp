/*
 * Renders the view into an image and compares single pixels with the expected colour, within 12
 * per channel. One case covers the vertical default, which stays black up to the middle and then
 * fades to white, the other a horizontal gradient of three colours with its middle stop moved.
 */
#include "Kelvra/window/GXGradientViewEx.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 12) {
    const bool ok = qAbs(actual.red() - expected.red()) <= tolerance &&
                    qAbs(actual.green() - expected.green()) <= tolerance &&
                    qAbs(actual.blue() - expected.blue()) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.name().toStdString() << ", expected " << expected.name().toStdString();
}

QImage grabbed(QWidget& view) {
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(GXGradientViewEx, defaultsKeepBlackToTheMiddleThenTurnWhite) {
    GXGradientViewEx view;
    view.resize(40, 200);
    const QImage image = grabbed(view);
    EXPECT_TRUE(near(image.pixelColor(20, 190), Qt::black));            // near the bottom (start) edge
    EXPECT_TRUE(near(image.pixelColor(20, 110), Qt::black));            // just below the middle
    // Image rows count from the top, so row 50 is 150 of 200 points up. That is halfway between
    // the middle stop and the end, where black and white mix to about 128.
    EXPECT_TRUE(near(image.pixelColor(20, 50), QColor(128, 128, 128))); // three quarters up
    EXPECT_TRUE(near(image.pixelColor(20, 3), Qt::white));
}

TEST(GXGradientViewEx, horizontalThreeStopsAtTheirLocations) {
    GXGradientViewEx view;
    view.resize(200, 30);
    view.setHorizontalMode(true);
    view.setStartColor(Qt::red);
    view.setMiddleColor(Qt::green);
    view.setEndColor(Qt::blue);
    view.setMiddleLocation(0.25);
    const QImage image = grabbed(view);
    EXPECT_TRUE(near(image.pixelColor(1, 15), Qt::red));
    // The middle location 0.25 of a width of 200 is x = 50, where the middle colour must show
    // unmixed.
    EXPECT_TRUE(near(image.pixelColor(50, 15), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(198, 15), Qt::blue));
}

} // namespace
