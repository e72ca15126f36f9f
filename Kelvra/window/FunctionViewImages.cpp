/*
 * Draws the tool bar's icons with QPainter in a square of 32 by 32 logical units. named() finds
 * the drawing function in a table, and render() runs it once for each scale with the same pen, so
 * the functions hold shapes only.
 */
#include "Kelvra/window/FunctionViewImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace functionviewimages {

namespace {

const QColor ink(0x3E, 0x7E, 0xF5);

void arrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const qreal head = 5;
    // The head's strokes lead back from the tip, and y grows downwards. An arrow from y 3 to 16
    // points down, so its strokes end at y 11; one from 24 to 15 ends them at y 20.
    const qreal direction = to.y() > from.y() ? -1 : 1;
    p.drawLine(to, to + QPointF(-head, direction * head));
    p.drawLine(to, to + QPointF(head, direction * head));
}

void drawOpen(QPainter& p) {
    QPainterPath folder;
    folder.moveTo(4, 9);
    folder.lineTo(12, 9);
    folder.lineTo(14, 12);
    folder.lineTo(28, 12);
    folder.lineTo(28, 27);
    folder.lineTo(4, 27);
    folder.closeSubpath();
    p.drawPath(folder);
    arrow(p, {16, 24}, {16, 15});
}

void drawExtract(QPainter& p) {
    p.drawRoundedRect(QRectF(5, 14, 22, 14), 2, 2);
    p.drawLine(QPointF(5, 19), QPointF(27, 19));
    arrow(p, {16, 3}, {16, 16});
}

void drawTest(QPainter& p) {
    p.drawEllipse(QRectF(4, 4, 24, 24));
    QPainterPath check;
    check.moveTo(10, 16.5);
    check.lineTo(14.5, 21);
    check.lineTo(22, 11.5);
    p.drawPath(check);
}

void drawInformation(QPainter& p) {
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.drawLine(QPointF(16, 14.5), QPointF(16, 22.5));
    // Set after the circle is drawn, which would otherwise be filled as well.
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 10), 1.2, 1.2);
}

QPixmap render(const std::function<void(QPainter&)>& draw, qreal scale) {
    QPixmap pixmap(qRound(side * scale), qRound(side * scale));
    // Lets the drawings keep their coordinates at each scale: at 2.0 the pixmap has 64 pixels a
    // side, but the painter still works in 32 units.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    return pixmap;
}

} // namespace

QIcon named(const QString& name) {
    static const QHash<QString, std::function<void(QPainter&)>> drawings = {
        {"open", drawOpen}, {"extract", drawExtract}, {"test", drawTest}, {"information", drawInformation}};
    const auto drawing = drawings.find(name);
    if (drawing == drawings.end())
        return {};
    QIcon icon;
    for (qreal scale : {1.0, 2.0})
        icon.addPixmap(render(*drawing, scale));
    return icon;
}

} // namespace functionviewimages
