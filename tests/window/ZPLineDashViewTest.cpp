#include "Kelvra/window/ZPLineDashView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QRgb outlineGrey = qRgb(0xC9, 0xC9, 0xC9);

// Paints the view over white, so every pixel it leaves alone stays white.
QImage paintedOnWhite(ZPLineDashView& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bool isWhite(QRgb pixel) {
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

// The pixel is a blend of the outline grey over white: all channels equal, at or above C9.
bool isOutlineShade(QRgb pixel) {
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) >= qRed(outlineGrey);
}

TEST(ZPLineDashView, DrawsOnlyAGreyDashedFrameInsideItsBounds) {
    ZPLineDashView view;
    view.resize(212, 212);
    const QImage image = paintedOnWhite(view);

    int drawn = 0, left = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(isOutlineShade(pixel)) << x << "," << y;
            const bool nearEdge = x < 2 || y < 2 || x >= 210 || y >= 210;
            const bool inCorner = (x < 10 || x >= 202) && (y < 10 || y >= 202);
            if (!nearEdge && !inCorner) {
                EXPECT_TRUE(isWhite(pixel)) << "inside at " << x << "," << y;
            }
        }
    }
    // Along the straight part of the top edge: 5 drawn, 3 left out, repeated.
    int exact = 0;
    for (int x = 20; x < 192; ++x) {
        (qRed(image.pixel(x, 0)) < 0xF0 ? drawn : left)++;
        exact += image.pixel(x, 0) == outlineGrey;
    }
    EXPECT_NEAR(double(drawn) / left, 5.0 / 3.0, 0.35);
    // A one-point line half a point in covers its pixel row whole: the dashes are C9C9C9
    // itself, blended only where a dash ends inside a pixel.
    EXPECT_GE(exact, drawn * 2 / 3);
    EXPECT_EQ(image.pixel(100, 1), qRgb(255, 255, 255)) << "one pixel wide";
}

TEST(ZPLineDashView, CornerRadiusRoundsTheCorners) {
    ZPLineDashView view;
    view.resize(212, 212);
    view.dashPattern = {1000.0, 1.0}; // solid enough to see the corner's shape
    view.cornerRadius = 30;
    const QImage image = paintedOnWhite(view);
    // A 30-point corner leaves the corner pixel white and meets the edge about 30 in.
    EXPECT_TRUE(isWhite(image.pixel(1, 1)));
    EXPECT_TRUE(isWhite(image.pixel(0, 20)));
    EXPECT_FALSE(isWhite(image.pixel(0, 40)));
    EXPECT_FALSE(isWhite(image.pixel(40, 0)));
}

TEST(ZPLineDashView, ColourChangeShowsOnTheNextPaint) {
    ZPLineDashView view;
    view.resize(100, 100);
    view.borderColor = Qt::red;
    view.update();
    const QImage image = paintedOnWhite(view);
    EXPECT_GT(qRed(image.pixel(50, 0)), qGreen(image.pixel(50, 0)) + 100);
}

TEST(ZPLineDashView, ClicksReachTheViewBeneath) {
    QWidget window;
    window.resize(212, 212);
    auto* button = new QPushButton("under", &window);
    button->setGeometry(0, 0, 212, 212);
    auto* outline = new ZPLineDashView(&window);
    outline->setGeometry(0, 0, 212, 212);
    window.show();
    QSignalSpy clicked(button, &QPushButton::clicked);

    QTest::mouseClick(window.childAt(100, 100), Qt::LeftButton, {}, {100, 100});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(outline->acceptDrops());
    EXPECT_EQ(outline->focusPolicy(), Qt::NoFocus);
}

} // namespace
