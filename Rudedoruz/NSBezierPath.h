#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace rdz {

// Which corners of a rectangle to round. Top left is the corner at the smallest x and y.
struct NSRectCorner {
    unsigned rawValue = 0;

    static const NSRectCorner none;
    static const NSRectCorner topLeft;
    static const NSRectCorner topRight;
    static const NSRectCorner bottomLeft;
    static const NSRectCorner bottomRight;
    static const NSRectCorner allCorners;

    bool contains(NSRectCorner other) const { return (rawValue & other.rawValue) == other.rawValue; }
    NSRectCorner operator|(NSRectCorner other) const { return {rawValue | other.rawValue}; }
    NSRectCorner operator&(NSRectCorner other) const { return {rawValue & other.rawValue}; }
    bool operator==(const NSRectCorner&) const = default;
};

inline constexpr NSRectCorner NSRectCorner::none{0};
inline constexpr NSRectCorner NSRectCorner::topLeft{1};
inline constexpr NSRectCorner NSRectCorner::topRight{2};
inline constexpr NSRectCorner NSRectCorner::bottomLeft{4};
inline constexpr NSRectCorner NSRectCorner::bottomRight{8};
inline constexpr NSRectCorner NSRectCorner::allCorners{15};

struct CGRectExt {
    static QPointF mid(const QRectF& rect) { return rect.center(); }
};

// A path kept as its elements (move, line, cubic curve, close), so its exact shape can
// be checked; converted to a QPainterPath for painting. Angles of the arc operations
// are in radians; a curve element holds its two control points, then its end point.
class NSBezierPath {
public:
    enum class ElementType { moveTo, lineTo, curveTo, closePath };
    struct Element {
        ElementType type;
        QList<QPointF> points;
        bool operator==(const Element&) const = default;
    };

    NSBezierPath() = default;
    static NSBezierPath initArcCenter(QPointF center, double radius, double startAngle, double endAngle,
                                      bool clockwise);
    static NSBezierPath initRoundedRect(const QRectF& rect, NSRectCorner byRoundingCorners,
                                        QSizeF cornerRadii);

    const QList<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.isEmpty(); }
    std::optional<QPointF> currentPoint() const;

    void moveTo(QPointF point);
    void addLine(QPointF to);
    void addCurve(QPointF to, QPointF controlPoint1, QPointF controlPoint2);
    void addQuadCurve(QPointF to, QPointF controlPoint);
    void addArc(QPointF withCenter, double radius, double startAngle, double endAngle, bool clockwise);
    // Angles in degrees; counter-clockwise means growing angles. Joins the path's current
    // point to the arc's start with a line, or starts there.
    void appendArc(QPointF center, double radius, double startDegrees, double endDegrees, bool clockwise);
    void addPath(const NSBezierPath* path);
    void close();

    QPainterPath cgPath() const;

private:
    QList<Element> elements_;
};

} // namespace rdz
