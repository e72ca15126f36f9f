/*
 * Paints a widget with three colour stops, using the same helpers as the two-stop view. Setters
 * store a value and schedule a repaint; paintEvent() reads all the fields again, so the order in
 * which they are set does not matter.
 */
#include "Kelvra/window/GXGradientViewEx.h"

#include "Kelvra/window/GXGradientPainting.h"

#include <QPainter>

GXGradientViewEx::GXGradientViewEx(QWidget* parent)
    : QWidget(parent) {
    // Rounded corners leave the parent's background visible behind them.
    setAttribute(Qt::WA_TranslucentBackground);
}

void GXGradientViewEx::setStartColor(const QColor& color) {
    startColor_ = color;
    update();
}

void GXGradientViewEx::setMiddleColor(const QColor& color) {
    middleColor_ = color;
    update();
}

void GXGradientViewEx::setEndColor(const QColor& color) {
    endColor_ = color;
    update();
}

void GXGradientViewEx::setStartLocation(double location) {
    startLocation_ = location;
    update();
}

void GXGradientViewEx::setMiddleLocation(double location) {
    middleLocation_ = location;
    update();
}

void GXGradientViewEx::setEndLocation(double location) {
    endLocation_ = location;
    update();
}

void GXGradientViewEx::setHorizontalMode(bool horizontal) {
    horizontalMode_ = horizontal;
    update();
}

void GXGradientViewEx::setDiagonalMode(bool diagonal) {
    diagonalMode_ = diagonal;
    update();
}

void GXGradientViewEx::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void GXGradientViewEx::paintEvent(QPaintEvent*) {
    const QRectF bounds = rect();
    const auto points = gxgradient::pointsFor(horizontalMode_, diagonalMode_);
    // The gradient sorts its stops by position. With the middle at 0.8 and the end at 0.6, the end
    // colour is therefore reached first, and the middle colour fills the rest.
    const auto gradient = gxgradient::linearGradient(
        bounds, points,
        {{startLocation_, startColor_}, {middleLocation_, middleColor_}, {endLocation_, endColor_}});
    QPainter painter(this);
    // The border arguments keep their defaults, and a width of 0 skips the stroke.
    gxgradient::paint(painter, bounds, gradient, cornerRadius_);
}
