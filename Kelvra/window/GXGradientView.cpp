/*
 * Paints a widget from its own gradient settings. Each setter stores its value and calls update(),
 * which only schedules a repaint, so several changes in a row can share one paint. paintEvent()
 * builds the gradient anew from the current fields, so there is no cached copy to keep in step.
 */
#include "Kelvra/window/GXGradientView.h"

#include "Kelvra/window/GXGradientPainting.h"

#include <QPainter>

GXGradientView::GXGradientView(QWidget* parent)
    : QWidget(parent) {
    // Rounded corners leave the parent's background visible behind them.
    setAttribute(Qt::WA_TranslucentBackground);
}

void GXGradientView::setStartColor(const QColor& color) {
    startColor_ = color;
    update();
}

void GXGradientView::setEndColor(const QColor& color) {
    endColor_ = color;
    update();
}

// Stored as given, so the getter returns the same number; the limit of 0 to 1 is applied when the
// gradient is built.
void GXGradientView::setStartLocation(double location) {
    startLocation_ = location;
    update();
}

void GXGradientView::setEndLocation(double location) {
    endLocation_ = location;
    update();
}

void GXGradientView::setHorizontalMode(bool horizontal) {
    horizontalMode_ = horizontal;
    update();
}

void GXGradientView::setDiagonalMode(bool diagonal) {
    diagonalMode_ = diagonal;
    update();
}

void GXGradientView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void GXGradientView::setBorderWidth(qreal width) {
    borderWidth_ = width;
    update();
}

void GXGradientView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void GXGradientView::paintEvent(QPaintEvent*) {
    const QRectF bounds = rect();
    const auto points = gxgradient::pointsFor(horizontalMode_, diagonalMode_);
    // If both locations are equal, the end colour wins, since a gradient keeps one colour per
    // position.
    const auto gradient = gxgradient::linearGradient(
        bounds, points, {{startLocation_, startColor_}, {endLocation_, endColor_}});
    QPainter painter(this);
    gxgradient::paint(painter, bounds, gradient, cornerRadius_, borderWidth_, borderColor_);
}
