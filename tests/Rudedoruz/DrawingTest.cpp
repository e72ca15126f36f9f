#include "Rudedoruz/NSBezierPath.h"
#include "Rudedoruz/NSImageExt.h"
#include "Rudedoruz/ZPSlider.h"

#include "Platform/Ui/Appearance.h"
#include "tests/Rudedoruz/StdoutCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>
#include <numbers>

using namespace rdz;
using Type = NSBezierPath::ElementType;

namespace {

// The points a path passes through, in order: every element's end point.
QList<QPointF> endPoints(const NSBezierPath& path) {
    QList<QPointF> points;
    for (const auto& element : path.elements())
        if (!element.points.isEmpty())
            points << element.points.last();
    return points;
}

QList<Type> types(const NSBezierPath& path) {
    QList<Type> list;
    for (const auto& element : path.elements())
        list << element.type;
    return list;
}

TEST(DrawingTest, RoundedRectangleRoundsOnlyTheChosenCorners) {
    const QRectF rect(0, 0, 100, 50);
    const struct {
        const char* name;
        NSRectCorner corners;
        QList<QPointF> points;
        QList<Type> types;
    } cases[] = {
        {"all corners",
         NSRectCorner::allCorners,
         {{10, 0}, {90, 0}, {100, 10}, {100, 40}, {90, 50}, {10, 50}, {0, 40}, {0, 10}, {10, 0}},
         {Type::moveTo, Type::lineTo, Type::curveTo, Type::lineTo, Type::curveTo, Type::lineTo, Type::curveTo,
          Type::lineTo, Type::curveTo, Type::closePath}},
        {"none",
         NSRectCorner::none,
         {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}},
         {Type::moveTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::closePath}},
        {"top left only",
         NSRectCorner::topLeft,
         {{10, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 10}, {10, 0}},
         {Type::moveTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::curveTo,
          Type::closePath}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSBezierPath path = NSBezierPath::initRoundedRect(rect, c.corners, QSizeF(10, 10));
        EXPECT_EQ(endPoints(path), c.points);
        EXPECT_EQ(types(path), c.types);
    }
    // The control points sit along the edges, a fixed share of the radius from the corner.
    const NSBezierPath path = NSBezierPath::initRoundedRect(rect, NSRectCorner::topRight, QSizeF(10, 20));
    const auto& corner = path.elements()[2];
    ASSERT_EQ(corner.type, Type::curveTo);
    EXPECT_NEAR(corner.points[0].x(), 100 - 10 * 0.447771526, 1e-9);
    EXPECT_EQ(corner.points[0].y(), 0);
    EXPECT_EQ(corner.points[1].x(), 100);
    EXPECT_NEAR(corner.points[1].y(), 20 * 0.447771526, 1e-9);
    EXPECT_EQ(NSRectCorner::topLeft | NSRectCorner::bottomRight, NSRectCorner{9});
    EXPECT_TRUE(NSRectCorner::allCorners.contains(NSRectCorner::bottomLeft));
}

TEST(DrawingTest, QuadraticCurveBecomesItsExactCubic) {
    NSBezierPath path;
    path.moveTo({0, 0});
    path.addQuadCurve({3, 0}, {3, 3});
    ASSERT_EQ(path.elements().size(), 2);
    EXPECT_EQ(path.elements()[1], (NSBezierPath::Element{Type::curveTo, {{2, 2}, {3, 2}, {3, 0}}}));
}

TEST(DrawingTest, ArcsTakeRadiansAndTheFlippedDirection) {
    const double half = std::numbers::pi / 2;
    struct Case {
        const char* name;
        bool clockwise;
        int curves;
        QPointF middle; // a point the arc passes halfway
    };
    const Case cases[] = {
        // "Clockwise" in flipped coordinates runs through growing angles here.
        {"clockwise, quarter", true, 1, {100 + 10 * std::cos(half / 2), 100 + 10 * std::sin(half / 2)}},
        {"counter-clockwise, three quarters",
         false,
         3,
         {100 + 10 * std::cos(-0.75 * std::numbers::pi), 100 + 10 * std::sin(-0.75 * std::numbers::pi)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NSBezierPath path = NSBezierPath::initArcCenter({100, 100}, 10, 0, half, c.clockwise);
        ASSERT_EQ(path.elements().size(), 1 + c.curves);
        EXPECT_EQ(path.elements()[0], (NSBezierPath::Element{Type::moveTo, {{110, 100}}}));
        const QPointF end = path.elements().last().points.last();
        EXPECT_NEAR(end.x(), 100, 1e-9);
        EXPECT_NEAR(end.y(), 110, 1e-9);
        const QPainterPath painted = path.cgPath();
        const QPointF halfway = painted.pointAtPercent(0.5);
        EXPECT_NEAR(halfway.x(), c.middle.x(), 0.05);
        EXPECT_NEAR(halfway.y(), c.middle.y(), 0.05);
    }
    NSBezierPath joined;
    joined.moveTo({0, 0});
    joined.addArc({100, 100}, 10, 0, half, true);
    EXPECT_EQ(joined.elements()[1], (NSBezierPath::Element{Type::lineTo, {{110, 100}}}))
        << "joined by a line";
}

TEST(DrawingTest, PainterPathKeepsTheElements) {
    NSBezierPath path;
    path.moveTo({1, 2});
    path.addLine({10, 2});
    path.addLine({10, 8});
    path.close();
    const QPainterPath painted = path.cgPath();
    ASSERT_EQ(painted.elementCount(), 4);
    EXPECT_EQ(QPointF(painted.elementAt(0)), QPointF(1, 2));
    EXPECT_TRUE(painted.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(painted.elementAt(2)), QPointF(10, 8));
    EXPECT_EQ(QPointF(painted.elementAt(3)), QPointF(1, 2)) << "closed back to the start";

    NSBezierPath single;
    single.moveTo({5, 5});
    EXPECT_EQ(single.cgPath().elementCount(), 1);
    EXPECT_TRUE(NSBezierPath().cgPath().isEmpty());
    single.addPath(&path);
    single.addPath(nullptr);
    EXPECT_EQ(single.elements().size(), 5);
    EXPECT_EQ(CGRectExt::mid(QRectF(10, 20, 100, 40)), QPointF(60, 40));
}

TEST(DrawingTest, TintingKeepsTheImagesAlphaAsCoverage) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 255, 0));
    const QImage tinted = NSImageExt::colorized(image, QColor(0, 0, 200));
    ASSERT_EQ(tinted.size(), image.size());
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(0, 0, 200, 255));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 128);
    EXPECT_NEAR(tinted.pixelColor(1, 0).blue(), 200, 2);
    EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0);
    EXPECT_TRUE(NSImageExt::colorized(QImage(), Qt::red).isNull());

    const auto copied = NSImageExt::copy(image, QSize(6, 2));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->size(), QSize(6, 2));
    EXPECT_FALSE(NSImageExt::copy(QImage(), QSize(6, 2)));
    EXPECT_FALSE(NSImageExt::copy(image, QSize(0, 2)));
}

TEST(DrawingTest, PngIsWrittenOrTheFailureIsPrinted) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 40));
    const QString folder = testsupport::sandboxRoot() + "/png";
    QDir().mkpath(folder);

    NSImageExt::writePNG(image, QUrl::fromLocalFile(folder + "/out.png"));
    QImageReader reader(folder + "/out.png");
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_ARGB32), image);

    const struct {
        const char* name;
        QImage image;
        QString path;
        QString tail;
    } failures[] = {
        {"no image", QImage(), folder + "/empty.png",
         " No tiff rep found for image writing to " + QUrl::fromLocalFile(folder + "/empty.png").toString()},
        {"missing folder", image, folder + "/missing/out.png", ""},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        {
            StdoutCapture capture;
            NSImageExt::writePNG(c.image, QUrl::fromLocalFile(c.path));
            lines = capture.lines();
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(
            lines[0].contains(QRegularExpression(" Error Function 'writePNG\\(toURL:\\)' Line: \\d+ ")))
            << lines[0].toStdString();
        if (!c.tail.isEmpty()) {
            EXPECT_TRUE(lines[0].endsWith(c.tail)) << lines[0].toStdString();
        }
        EXPECT_FALSE(QFile::exists(c.path));
    }
}

TEST(DrawingTest, SliderTakesTheColourOfTheAppearance) {
    platform::Appearance& appearance = platform::Appearance::shared();
    appearance.setOverride(false);
    ZPSlider slider;
    EXPECT_EQ(slider.layerBackgroundColor(), QColor(Qt::black));
    EXPECT_EQ(slider.layerCornerRadius(), 6);

    slider.darkColor = Qt::yellow;
    appearance.setOverride(true);
    EXPECT_EQ(slider.layerBackgroundColor(), QColor(Qt::yellow));
    slider.lightColor = Qt::green; // stored only until the next update
    EXPECT_EQ(slider.layerBackgroundColor(), QColor(Qt::yellow));
    appearance.setOverride(false);
    EXPECT_EQ(slider.layerBackgroundColor(), QColor(Qt::green));
    appearance.setOverride(std::nullopt);
}

} // namespace
