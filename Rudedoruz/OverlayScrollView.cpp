/*
 * Provides a scroll bar that floats over the content and fades with use. The scroller mirrors the
 * area's own hidden vertical bar, with values connected both ways. A value change fades it in and
 * restarts a single-shot timer that fades it out; entering with the mouse stops the timer, and
 * leaving fades it out at once. The view keeps the scroller along its right edge through tile.
 */
#include "Rudedoruz/OverlayScrollView.h"

#include "Rudedoruz/NSViewExt.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionSlider>

namespace rdz {

OverlayScroller::OverlayScroller(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
    , opacity_(new QGraphicsOpacityEffect(this)) {
    opacity_->setOpacity(0.0);
    setGraphicsEffect(opacity_);
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    fadeOutTimer_.setSingleShot(true);
    fadeOutTimer_.setInterval(fadeOutDelay);
    connect(&fadeOutTimer_, &QTimer::timeout, this, &OverlayScroller::fadeOut);
    connect(this, &QScrollBar::valueChanged, this, &OverlayScroller::scrolled);
}

qreal OverlayScroller::alphaValue() const {
    return opacity_->opacity();
}

void OverlayScroller::scrolled() {
    animateAlpha(1.0, scrollFadeInDuration);
    // Starting a running timer begins the delay again, so the fade-out waits for the last value
    // change.
    fadeOutTimer_.start();
}

void OverlayScroller::fadeOut() {
    animateAlpha(0.0, fadeOutDuration);
}

void OverlayScroller::animateAlpha(qreal alpha, int milliseconds) {
    // The earlier fade is stopped first, or two animations would write the same opacity.
    if (fade_)
        fade_->stop();
    // No start value is set, so the fade begins at the current opacity and a reversal midway does
    // not jump.
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(milliseconds);
    fade_->setEndValue(alpha);
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayScroller::enterEvent(QEnterEvent* event) {
    QScrollBar::enterEvent(event);
    animateAlpha(1.0, fadeInDuration);
    fadeOutTimer_.stop();
}

void OverlayScroller::leaveEvent(QEvent* event) {
    QScrollBar::leaveEvent(event);
    fadeOut();
}

void OverlayScroller::mouseMoveEvent(QMouseEvent* event) {
    QScrollBar::mouseMoveEvent(event);
    // A fade left running would overwrite the full opacity set below on its next step.
    if (fade_)
        fade_->stop();
    opacity_->setOpacity(1.0);
}

void OverlayScroller::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius is half the inset width, which makes the ends half circles: a knob 14 wide leaves
    // a shape 8 wide with radius 4.
    const QRectF shape = QRectF(knob).adjusted(3, 2, -3, -2);
    QPainterPath path;
    path.addRoundedRect(shape, shape.width() / 2, shape.width() / 2);
    QColor knobColour = palette().color(QPalette::WindowText);
    knobColour.setAlphaF(0.45f);
    painter.fillPath(path, knobColour);
}

OverlayScrollView::OverlayScrollView(QWidget* parent)
    : NSScrollViewEx(parent) {
    NSViewExt::setWantsLayer(this, true);
    // The area's own bar keeps the range and position; it is just never shown.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void OverlayScrollView::setOverlayScroller(OverlayScroller* scroller) {
    // The view owns its scroller. Deleting the old one also drops its connections to the bar, and
    // passing null just removes it.
    delete scroller_;
    scroller_ = scroller;
    if (!scroller_)
        return;
    scroller_->setParent(this);
    QScrollBar* bar = verticalScrollBar();
    // The range goes before the value, because setValue clamps: 300 copied while the maximum is
    // still the default 99 would become 99.
    scroller_->setRange(bar->minimum(), bar->maximum());
    scroller_->setPageStep(bar->pageStep());
    scroller_->setSingleStep(bar->singleStep());
    scroller_->setValue(bar->value());
    connect(bar, &QScrollBar::rangeChanged, scroller_, &QScrollBar::setRange);
    connect(bar, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
    // The two value connections do not loop, since setValue emits nothing when the value is
    // unchanged.
    connect(scroller_, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    scroller_->show();
    tile();
}

void OverlayScrollView::resizeEvent(QResizeEvent* event) {
    NSScrollViewEx::resizeEvent(event);
    tile();
}

void OverlayScrollView::tile() {
    if (!scroller_)
        return;
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    scroller_->setGeometry(rect().width() - width, 0, width, rect().height());
    // rangeChanged carries only the minimum and maximum, so the page step, which determines the
    // knob's length, is copied on each layout.
    scroller_->setPageStep(verticalScrollBar()->pageStep());
    // Above every sibling, or the content would paint over it.
    scroller_->raise();
}

} // namespace rdz
