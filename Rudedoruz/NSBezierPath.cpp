/*
 * Records a path as a list of move, line, cubic curve and close elements, and replays it into a
 * QPainterPath on request. Arcs, quadratic curves and rounded corners are turned into cubic curves
 * as they are added, so cgPath() has just four element kinds to handle. Several steps depend on
 * currentPoint(), which is worked out from the recorded elements and not stored.
 */
#include "Rudedoruz/NSBezierPath.h"

#include <cmath>
#include <numbers>

namespace rdz {
namespace {

constexpr double degreesPerRadian = 57.29577951308232;
// One minus the control-point factor of a quarter circle.
constexpr double cornerFactor = 0.447771526;

// Where y grows downwards, as in Qt's painting coordinates, a growing angle moves clockwise on
// screen.
QPointF onCircle(QPointF center, double radius, double degrees) {
    const double radians = degrees / degreesPerRadian;
    return center + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

} // namespace

NSBezierPath NSBezierPath::initArcCenter(QPointF center, double radius, double startAngle, double endAngle,
                                         bool clockwise) {
    NSBezierPath path;
    path.addArc(center, radius, startAngle, endAngle, clockwise);
    return path;
}

NSBezierPath NSBezierPath::initRoundedRect(const QRectF& rect, NSRectCorner corners, QSizeF radii) {
    const double x = rect.x(), y = rect.y(), maxX = x + rect.width(), maxY = y + rect.height();
    const double rx = radii.width(), ry = radii.height();
    // The distance of the control points from the corner: a radius of 10 puts them about 4.48 from
    // it, so about 5.52 from the ends of the curve.
    const double kx = rx * cornerFactor, ky = ry * cornerFactor;
    NSBezierPath path;
    // The outline runs along the top, right, bottom and left sides. This start has to agree with
    // the end of the top-left step below, or close() would add a visible edge.
    path.moveTo(corners.contains(NSRectCorner::topLeft) ? QPointF(x + rx, y) : QPointF(x, y));
    if (corners.contains(NSRectCorner::topRight)) {
        path.addLine({maxX - rx, y});
        path.addCurve({maxX, y + ry}, {maxX - kx, y}, {maxX, y + ky});
    } else {
        path.addLine({maxX, y});
    }
    if (corners.contains(NSRectCorner::bottomRight)) {
        path.addLine({maxX, maxY - ry});
        path.addCurve({maxX - rx, maxY}, {maxX, maxY - ky}, {maxX - kx, maxY});
    } else {
        path.addLine({maxX, maxY});
    }
    if (corners.contains(NSRectCorner::bottomLeft)) {
        path.addLine({x + rx, maxY});
        path.addCurve({x, maxY - ry}, {x + kx, maxY}, {x, maxY - ky});
    } else {
        path.addLine({x, maxY});
    }
    if (corners.contains(NSRectCorner::topLeft)) {
        path.addLine({x, y + ry});
        path.addCurve({x + rx, y}, {x, y + ky}, {x + kx, y});
    } else {
        path.addLine({x, y});
    }
    path.close();
    return path;
}

std::optional<QPointF> NSBezierPath::currentPoint() const {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        // Every element but a close stores its end point last, so the last point is where the pen
        // stands.
        if (it->type != ElementType::closePath)
            return it->points.last();
        // A closed subpath leaves the pen where that subpath began.
        for (auto start = it + 1; start != elements_.rend(); ++start)
            if (start->type == ElementType::moveTo)
                return start->points.first();
    }
    return std::nullopt;
}

void NSBezierPath::moveTo(QPointF point) {
    elements_.append({ElementType::moveTo, {point}});
}

void NSBezierPath::addLine(QPointF to) {
    elements_.append({ElementType::lineTo, {to}});
}

void NSBezierPath::addCurve(QPointF to, QPointF controlPoint1, QPointF controlPoint2) {
    // The end point comes first in the parameters but is stored last, the order that cubicTo() and
    // currentPoint() need.
    elements_.append({ElementType::curveTo, {controlPoint1, controlPoint2, to}});
}

void NSBezierPath::addQuadCurve(QPointF to, QPointF controlPoint) {
    // A path without a current point starts at the origin, as a painter path would.
    if (!currentPoint())
        moveTo({});
    const QPointF start = *currentPoint();
    // A quadratic curve is exactly a cubic whose control points lie two thirds of the way to the
    // single one: from (0,0) to (6,0) with control (3,3), they are (2,2) and (4,2).
    addCurve(to, start + (controlPoint - start) * 2.0 / 3.0, to + (controlPoint - to) * 2.0 / 3.0);
}

void NSBezierPath::addArc(QPointF withCenter, double radius, double startAngle, double endAngle,
                          bool clockwise) {
    // Takes radians, while appendArc() takes degrees. The direction is flipped because appendArc()
    // calls falling angles clockwise, whereas with y pointing down it is rising angles that look
    // clockwise.
    appendArc(withCenter, radius, startAngle * degreesPerRadian, endAngle * degreesPerRadian, !clockwise);
}

void NSBezierPath::appendArc(QPointF center, double radius, double startDegrees, double endDegrees,
                             bool clockwise) {
    double sweep = clockwise ? startDegrees - endDegrees : endDegrees - startDegrees;
    // Brings the sweep into 0 to 360: rising from 350 to 10 gives -340, then 20. From 0 to 360 the
    // remainder is 0 although the angles differ, which means a full circle; equal angles leave 0
    // and add no curve.
    sweep = std::fmod(sweep, 360.0);
    if (sweep < 0)
        sweep += 360.0;
    if (sweep == 0 && startDegrees != endDegrees)
        sweep = 360.0;
    const QPointF start = onCircle(center, radius, startDegrees);
    // An arc added to an existing path is joined to it by a straight line.
    if (currentPoint())
        addLine(start);
    else
        moveTo(start);
    // Each piece covers at most 90 degrees, where a cubic stays close to the circle: 270 gives 3
    // pieces, 100 gives 2 of 50. The small subtraction stops rounding noise from adding a piece,
    // and the minimum of 1 prevents a division by zero below.
    const int segments = std::max(1, int(std::ceil(sweep / 90.0 - 1e-9)));
    const double step = (clockwise ? -sweep : sweep) / segments;
    // For a quarter circle this is about 0.552 times the radius. It takes the sign of `step`,
    // which turns the tangents below round for falling angles.
    const double handle = 4.0 / 3.0 * std::tan(step / degreesPerRadian / 4.0) * radius;
    for (int i = 0; i < segments && sweep > 0; ++i) {
        const double a0 = startDegrees + step * i, a1 = a0 + step;
        const QPointF p0 = onCircle(center, radius, a0), p1 = onCircle(center, radius, a1);
        // Unit tangents at both ends of the piece, pointing towards rising angles.
        const QPointF t0(-std::sin(a0 / degreesPerRadian), std::cos(a0 / degreesPerRadian));
        const QPointF t1(-std::sin(a1 / degreesPerRadian), std::cos(a1 / degreesPerRadian));
        addCurve(p1, p0 + t0 * handle, p1 - t1 * handle);
    }
}

void NSBezierPath::addPath(const NSBezierPath* path) {
    if (path)
        elements_.append(path->elements_);
}

void NSBezierPath::close() {
    // A close has no points, so code that reads `points` has to check the type first.
    elements_.append({ElementType::closePath, {}});
}

QPainterPath NSBezierPath::cgPath() const {
    QPainterPath path;
    for (const Element& element : elements_) {
        switch (element.type) {
        case ElementType::moveTo:
            path.moveTo(element.points[0]);
            break;
        case ElementType::lineTo:
            path.lineTo(element.points[0]);
            break;
        case ElementType::curveTo:
            path.cubicTo(element.points[0], element.points[1], element.points[2]);
            break;
        case ElementType::closePath:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

} // namespace rdz
