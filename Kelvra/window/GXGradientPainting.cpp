/*
 * Builds and paints the gradients: pointsFor() picks a direction in the unit square,
 * linearGradient() maps it onto a rectangle, and paint() fills the rounded shape.
 */
#include "Kelvra/window/GXGradientPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace gxgradient {

Points pointsFor(bool horizontalMode, bool diagonalMode) {
    // Both flags together run from the bottom-right corner to the top-left one; diagonal alone
    // runs from bottom-left to top-right.
    if (horizontalMode)
        return diagonalMode ? Points{{1, 0}, {0, 1}} : Points{{0, 0.5}, {1, 0.5}};
    return diagonalMode ? Points{{0, 0}, {1, 1}} : Points{{0.5, 0}, {0.5, 1}};
}

namespace {

QPointF toWidget(const QRectF& rect, const QPointF& unit) {
    return {rect.left() + unit.x() * rect.width(), rect.bottom() - unit.y() * rect.height()};
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QLinearGradient linearGradient(const QRectF& rect, const Points& points, const QList<Stop>& stops) {
    QLinearGradient gradient(toWidget(rect, points.start), toWidget(rect, points.end));
    for (const Stop& stop : stops)
        gradient.setColorAt(qBound(0.0, stop.location, 1.0), stop.color);
    return gradient;
}

void paint(QPainter& painter, const QRectF& rect, const QLinearGradient& gradient, qreal cornerRadius,
           qreal borderWidth, const QColor& borderColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rounded(rect, cornerRadius), gradient);
    if (borderWidth > 0 && borderColor.alpha() > 0) {
        // A pen straddles its path. With width 2 and radius 5 the path lies 1 inside with radius
        // 4, so the stroke's outer edge meets the fill's.
        const qreal half = borderWidth / 2;
        QPen pen(borderColor, borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            rounded(rect.adjusted(half, half, -half, -half), qMax<qreal>(0, cornerRadius - half)));
    }
    painter.restore();
}

} // namespace gxgradient
