/*
 * Connects a push button to the cell that measures and paints it. Setters write straight into the
 * cell, whereas text, font, text colour and icon stay with the button and are copied over before
 * each measurement and paint. Mouse presses are split between the button and its menu.
 */
#include "Rudedoruz/ZPRecoveryButton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace rdz {

ZPRecoveryButton::ZPRecoveryButton(QWidget* parent)
    : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

void ZPRecoveryButton::setExtralength(double length) {
    cell_.extralength = length;
    updateGeometry();
    update();
}

void ZPRecoveryButton::setLeftInterval(double interval) {
    cell_.leftInterval = interval;
    updateGeometry();
    update();
}

void ZPRecoveryButton::setMenuImage(const QPixmap& image) {
    cell_.menuImage = image;
    updateGeometry();
    update();
}

// The optional is kept beside the cell's colour so that the getter can tell "not set" from
// transparent.
void ZPRecoveryButton::setStartColor(std::optional<QColor> colour) {
    startColor_ = colour;
    cell_.startColor = colour.value_or(QColor(Qt::transparent));
    update();
}

void ZPRecoveryButton::setEndColor(std::optional<QColor> colour) {
    endColor_ = colour;
    cell_.endColor = colour.value_or(QColor(Qt::transparent));
    update();
}

void ZPRecoveryButton::setBackgroundColor(std::optional<QColor> colour) {
    cell_.backgroundColor = colour;
    update();
}

// Size changes wait for the next layout pass rather than forcing a repaint.
void ZPRecoveryButton::setHeights(std::optional<double> height) {
    heights_ = height;
    cell_.height = height.value_or(0);
    updateGeometry();
}

void ZPRecoveryButton::setWidths(std::optional<double> width) {
    widths_ = width;
    cell_.width = width.value_or(0);
    updateGeometry();
}

// The icon is fetched at the screen's pixel ratio to stay sharp; the cell converts its size back.
void ZPRecoveryButton::syncContent() const {
    cell_.title = text();
    cell_.font = font();
    cell_.titleColor = palette().color(QPalette::ButtonText);
    cell_.image = icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), devicePixelRatioF());
}

QSize ZPRecoveryButton::sizeHint() const {
    syncContent();
    const QSizeF size = cell_.cellSize();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

// For a 120-wide button and a 10-wide image the strip runs from 94 to 124, starting where the
// separator ends. An empty strip contains no point, so without a menu image presses go to the
// button.
QRectF ZPRecoveryButton::menuStrip() const {
    if (cell_.menuImage.isNull())
        return {};
    const double mw = ZPButtonCell::sizeOf(cell_.menuImage).width();
    // It reaches a little past the right edge, so a click on the very border counts.
    return {double(width()) - (mw + 16), 0, mw + 20, double(height())};
}

void ZPRecoveryButton::paintEvent(QPaintEvent*) {
    syncContent();
    QPainter painter(this);
    cell_.drawWithFrame(painter, QRectF(rect()));
}

void ZPRecoveryButton::mousePressEvent(QMouseEvent* event) {
    if (!menuStrip().contains(event->position())) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // A click on the strip never counts as a click on the button.
    event->accept();
    // The menu is not owned, and the pointer turns null if it is deleted; the press is then simply
    // swallowed.
    if (menu2_)
        menu2_->popup(mapToGlobal(QPoint(0, height() + 6)));
}

} // namespace rdz
