#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// Shared by the two gradient views. Gradient points live in a unit square whose origin
// is the bottom-left corner with y growing upwards, so a vertical gradient runs from the
// bottom edge (start colour) to the top edge (end colour).
namespace gxgradient {

struct Points {
    QPointF start;
    QPointF end;
};

struct Stop {
    double location;
    QColor color;
};

Points pointsFor(bool horizontalMode, bool diagonalMode);

// The gradient over `rect` in widget coordinates (y down).
QLinearGradient linearGradient(const QRectF& rect, const Points& points, const QList<Stop>& stops);

// Fills `rect` with the gradient inside rounded corners; a border of `borderWidth` is
// drawn inside the edge, following the same corners.
void paint(QPainter& painter, const QRectF& rect, const QLinearGradient& gradient, qreal cornerRadius,
           qreal borderWidth = 0, const QColor& borderColor = Qt::transparent);

} // namespace gxgradient
