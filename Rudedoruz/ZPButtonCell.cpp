/*
 * Measures and paints a button from one set of public fields. The size is a sum of content widths
 * and gaps, while drawing places the same content in whatever frame it is given. Background,
 * gradient, image with title, and menu part are painted in that order, each over the one before.
 */
#include "Rudedoruz/ZPButtonCell.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace rdz {

// Counts in device-independent pixels: a 32-pixel pixmap with ratio 2 is 16 wide. A null pixmap
// gives -1 by -1, not zero, so callers test for null first.
QSizeF ZPButtonCell::sizeOf(const QPixmap& pixmap) {
    return pixmap.isNull() ? QSizeF() : pixmap.deviceIndependentSize();
}

QSizeF ZPButtonCell::titleSize() const {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(title), metrics.height()};
}

// With the default gaps, a 16-wide image and a 40-wide title make 10 + 16 + 40 + 8 = 74. Without a
// menu image the total is 74 + 16 + 7 = 97; a 10-wide one makes it 74 + 25 + 7 = 106.
QSizeF ZPButtonCell::cellSize() const {
    const bool hasImage = !image.isNull();
    const double a = hasImage ? sizeOf(image).width() + leftInterval : 0;
    // An empty button is as wide as one that reads "Button".
    const double tw =
        QFontMetricsF(font).horizontalAdvance(title.isEmpty() ? QStringLiteral("Button") : title);
    double w = a + tw + (hasImage ? imageAndTextInterval : interval);
    if (!menuImage.isNull())
        w += separateWidth + interval + sizeOf(menuImage).width() + interval;
    else
        w += rightInterval;
    // A fixed width replaces the whole sum, extralength included.
    return {width != 0 ? width : w + interval + extralength, height != 0 ? height : 32.0};
}

void ZPButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(frame, 5, 5);
    // Without a background colour nothing is filled: whatever brush happens to be set
    // must not leak into the button.
    if (backgroundColor)
        painter.fillPath(shape, *backgroundColor);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, startColor);
    gradient.setColorAt(1, endColor);
    painter.fillPath(shape, gradient);
    drawImageAndTitle(painter, frame);
    drawSeparatorAndMenuImage(painter, frame);
    painter.restore();
}

void ZPButtonCell::drawImageAndTitle(QPainter& painter, const QRectF& frame) const {
    const double W = frame.width();
    const double H = frame.height();
    const QSizeF t = titleSize();
    const QPointF origin = frame.topLeft();
    if (image.isNull()) {
        drawTitle(painter, QRectF(origin + QPointF((W - t.width()) / 2, (H - t.height()) / 2), t));
        return;
    }
    const QSizeF i = sizeOf(image);
    if (menuImage.isNull()) {
        // Image, gap and title are centred as one group: in a width of 100, sizes 16 and 40 with a
        // gap of 7 put the image at 18.5 and the title at 41.5.
        const double ix = (W - i.width() - t.width() - interval) / 2;
        painter.drawPixmap(QRectF(origin + QPointF(ix, (H - i.height()) / 2), i), image,
                           QRectF(image.rect()));
        drawTitle(painter, QRectF(origin + QPointF(ix + interval + i.width(), (H - t.height()) / 2), t));
        return;
    }
    painter.drawPixmap(QRectF(origin + QPointF(leftInterval, (H - i.height()) / 2 - 2), i), image,
                       QRectF(image.rect()));
    const double tx = leftInterval + i.width() + imageAndTextInterval;
    drawTitle(painter, QRectF(origin + QPointF(tx, (H - t.height()) / 2 - 1), t));
}

void ZPButtonCell::drawSeparatorAndMenuImage(QPainter& painter, const QRectF& frame) const {
    if (menuImage.isNull())
        return;
    const QSizeF m = sizeOf(menuImage);
    const double H = frame.height();
    // With a right edge of 100 and a 10-wide image, the image starts at 80 and the separator at
    // 73.
    const double mx = frame.right() - (m.width() + interval + 3);
    painter.drawPixmap(QRectF(QPointF(mx, frame.top() + (H - m.height()) / 2), m), menuImage,
                       QRectF(menuImage.rect()));
    painter.fillRect(QRectF(mx - interval, frame.top() + H / 4, separateWidth, H / 2), Qt::white);
}

void ZPButtonCell::drawTitle(QPainter& painter, const QRectF& rect) const {
    if (title.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(titleColor);
    // The rectangle is exactly as wide as the measured title, so the extra half pixel keeps
    // rounding from eliding a title that fits.
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, rect.width() + 0.5);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace rdz
