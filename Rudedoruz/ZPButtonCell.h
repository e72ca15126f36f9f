#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace rdz {

// Draws and sizes a rounded button: background colour, optional vertical gradient, an
// image and a title (centred, or on the left when there is a menu image), and with a menu
// image a thin white separator and that image at the right edge. Lengths in pixels.
class ZPButtonCell {
public:
    QPixmap menuImage;
    double leftInterval = 10;
    double rightInterval = 16;
    double imageAndTextInterval = 8;
    double separateWidth = 1;
    double interval = 7;
    double height = 0; // 0: 32
    double width = 0;  // 0: computed from the content
    QColor startColor = Qt::transparent;
    QColor endColor = Qt::transparent;
    double extralength = 0;
    std::optional<QColor> backgroundColor;

    // What the button shows.
    QString title;
    QPixmap image;
    QFont font;
    QColor titleColor = Qt::black;

    QSizeF cellSize() const;
    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

    static QSizeF sizeOf(const QPixmap& pixmap);

private:
    void drawImageAndTitle(QPainter& painter, const QRectF& frame) const;
    void drawSeparatorAndMenuImage(QPainter& painter, const QRectF& frame) const;
    void drawTitle(QPainter& painter, const QRectF& rect) const;
    QSizeF titleSize() const;
};

} // namespace rdz
