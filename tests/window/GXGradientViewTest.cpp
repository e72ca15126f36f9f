/*
 * Renders the view into an image and reads single pixels to check the gradient's direction, its
 * stops, the rounded corners and the border. The direction test runs once for each combination of
 * the horizontal and diagonal flags, with the sample points supplied by the parameter. The other
 * tests set the colours, radius or border themselves and look at the few pixels where the setting
 * must show.
 */
#include "Kelvra/window/GXGradientView.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Colours are compared per channel with room for antialiasing and gradient dithering.
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 12) {
    // Alpha is compared as well, so a transparent pixel outside a rounded corner cannot pass for
    // an opaque black one.
    const bool ok = qAbs(actual.red() - expected.red()) <= tolerance &&
                    qAbs(actual.green() - expected.green()) <= tolerance &&
                    qAbs(actual.blue() - expected.blue()) <= tolerance &&
                    qAbs(actual.alpha() - expected.alpha()) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name(QColor::HexArgb).toStdString()
                                         << ", expected " << expected.name(QColor::HexArgb).toStdString();
}

// grab() paints a widget that was never shown, and the fixed format keeps the alpha channel that
// the corner test reads.
QImage grabbed(QWidget& view) {
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Halfway between the default colours, black and white: 127.5, rounded up.
const QColor grey(128, 128, 128);

// One combination of the two flags and the points where its colours must show. Points are in image
// coordinates with y growing downwards, so a gradient that starts at the bottom has its start near
// y = 97.
struct Orientation {
    const char* name;
    const char* description;
    bool horizontal;
    bool diagonal;
    QPoint start; // where the start colour shows
    QPoint middle;
    QPoint end; // where the end colour shows
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Orientation& s, std::ostream* os) {
    *os << s.name;
}

class GXGradientViewOrientation : public ::testing::TestWithParam<Orientation> {};

// Points sit well inside the 100x100 view, away from the rounded corners.
TEST_P(GXGradientViewOrientation, paintsStartToEndAlongTheModesDirection) {
    const Orientation& o = GetParam();
    GXGradientView view;
    view.resize(100, 100);
    view.setHorizontalMode(o.horizontal);
    view.setDiagonalMode(o.diagonal);
    // The colours are left at their defaults, so a direction that runs the wrong way swaps black
    // and white at the two ends.
    const QImage image = grabbed(view);
    EXPECT_TRUE(near(image.pixelColor(o.start), Qt::black)) << o.description;
    EXPECT_TRUE(near(image.pixelColor(o.middle), grey)) << o.description;
    EXPECT_TRUE(near(image.pixelColor(o.end), Qt::white)) << o.description;
}

// The last argument turns each name into a part of the test's name, so the names must stay unique
// and free of spaces. The texts with spaces belong in the description.
INSTANTIATE_TEST_SUITE_P(
    GXGradientView, GXGradientViewOrientation,
    ::testing::Values(
        Orientation{"vertical", "vertical: bottom to top", false, false, {50, 97}, {50, 50}, {50, 2}},
        Orientation{"horizontal", "horizontal: left to right", true, false, {2, 50}, {50, 50}, {97, 50}},
        Orientation{
            "diagonal", "diagonal: bottom left to top right", false, true, {6, 93}, {50, 50}, {93, 6}},
        Orientation{"horizontalDiagonal",
                    "horizontal diagonal: bottom right to top left",
                    true,
                    true,
                    {93, 93},
                    {50, 50},
                    {6, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GXGradientView, defaultStopsHoldTheEndColoursOutsideFiveAndNinetyFivePercent) {
    GXGradientView view;
    view.resize(40, 200);
    const QImage image = grabbed(view);
    // 5 % of 200 is 10 points from the bottom edge, 95 % 10 points from the top.
    EXPECT_TRUE(near(image.pixelColor(20, 194), Qt::black, 2));
    EXPECT_TRUE(near(image.pixelColor(20, 5), Qt::white, 2));
    // Row 180 is just under 10 % up. The ramp from 5 % to 95 % has covered about 5 of its 90
    // points there, which gives a grey level near 13, more than the 10 allowed for black.
    EXPECT_FALSE(near(image.pixelColor(20, 180), Qt::black, 10));
}

TEST(GXGradientView, colourChangeRepaintsWithoutALayoutPass) {
    GXGradientView view;
    view.resize(60, 60);
    view.setHorizontalMode(true);
    // Both ends get the same colour, so the centre pixel must show it wherever the stops lie.
    view.setStartColor(QColor("#3E7EF5"));
    view.setEndColor(QColor("#3E7EF5"));
    EXPECT_TRUE(near(grabbed(view).pixelColor(30, 30), QColor("#3E7EF5")));
}

TEST(GXGradientView, cornersAreRoundedByTheRadiusAndSquareAtZero) {
    GXGradientView view;
    view.resize(60, 20);
    view.setStartColor(Qt::red);
    view.setEndColor(Qt::red);
    // The corner pixel lies outside the arc of the default radius, so nothing is painted there.
    // With radius 0 below, the same pixel must take the fill colour.
    EXPECT_EQ(grabbed(view).pixelColor(0, 0).alpha(), 0);
    view.setCornerRadius(0);
    EXPECT_TRUE(near(grabbed(view).pixelColor(0, 0), Qt::red));
}

TEST(GXGradientView, borderIsDrawnInsideTheEdgeInItsColour) {
    GXGradientView view;
    view.resize(60, 20);
    view.setCornerRadius(0);
    view.setStartColor(Qt::white);
    view.setEndColor(Qt::white);
    // Taken before the border is set, so the blue found later at the same pixel must come from the
    // two border setters.
    const QImage without = grabbed(view);
    EXPECT_TRUE(near(without.pixelColor(0, 10), Qt::white));
    view.setBorderWidth(2);
    view.setBorderColor(Qt::blue);
    const QImage with = grabbed(view);
    EXPECT_TRUE(near(with.pixelColor(0, 10), Qt::blue));
    // Column 59 is the last of 60. A border centred on the edge or drawn outside it would lose
    // width here, while the centre pixel below must keep the fill.
    EXPECT_TRUE(near(with.pixelColor(59, 10), Qt::blue));
    EXPECT_TRUE(near(with.pixelColor(30, 10), Qt::white));
}

} // namespace
