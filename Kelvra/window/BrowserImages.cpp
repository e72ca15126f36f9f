/*
 * Looks up a drawing function and its side length by name, then runs that function on transparent
 * pixmaps at scales 1 and 2 to make up the icon.
 */
#include "Kelvra/window/BrowserImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace browserimages {

namespace {

using Drawing = std::function<void(QPainter&)>;

// A box with a lid and a zip pull down its front.
void drawArchiver(QPainter& p) {
    const QColor body(0x3E, 0x7E, 0xF5);
    p.setPen(Qt::NoPen);
    p.setBrush(body.lighter(125));
    p.drawRoundedRect(QRectF(4, 5, 24, 7), 2, 2);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(5, 11, 22, 17), 2, 2);
    p.setBrush(Qt::white);
    // The teeth alternate between x 14.5 and 16 while y runs 12, 14.5, 17, 19.5, so the last ends
    // at 21, one point above the pull.
    for (int step = 0; step < 4; ++step)
        p.drawRect(QRectF(step % 2 ? 16 : 14.5, 12 + step * 2.5, 1.5, 1.5));
    p.drawRoundedRect(QRectF(13.5, 22, 5, 4), 1, 1);
}

Drawing chevron(bool pointsBack, const QColor& ink) {
    return [pointsBack, ink](QPainter& p) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The two arrows mirror each other about x 10, the middle of the 20-point canvas.
        const qreal tip = pointsBack ? 6.5 : 13.5;
        const qreal tail = pointsBack ? 13.5 : 6.5;
        QPainterPath path;
        path.moveTo(tail, 3.5);
        path.lineTo(tip, 10);
        path.lineTo(tail, 16.5);
        p.drawPath(path);
    };
}

QPixmap render(const Drawing& draw, int side, qreal scale) {
    QPixmap pixmap(qRound(side * scale), qRound(side * scale));
    // Set before painting starts, so drawings work in points at either scale: side 20 at scale 2
    // has 40 pixels but is still drawn 20 wide.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

} // namespace

QIcon named(const QString& name) {
    const QColor lightInk(0x07, 0x0A, 0x08);
    // Built on the first call and kept; chevron copies its ink, so the table outlives the local
    // colour.
    static const QHash<QString, std::pair<Drawing, int>> drawings = {
        {"archiver", {drawArchiver, archiverSide}},
        {"back", {chevron(true, lightInk), arrowSide}},
        {"forward", {chevron(false, lightInk), arrowSide}},
        {"back_dark", {chevron(true, Qt::white), arrowSide}},
        {"forward_dark", {chevron(false, Qt::white), arrowSide}}};
    const auto drawing = drawings.find(name);
    if (drawing == drawings.end())
        return {};
    QIcon icon;
    for (qreal scale : {1.0, 2.0})
        icon.addPixmap(render(drawing->first, drawing->second, scale));
    return icon;
}

} // namespace browserimages
