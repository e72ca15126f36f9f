#include "Kelvra/window/StatusView.h"

#include "Kelvra/window/ViewColors.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

StatusView::StatusView(QWidget* parent)
    : rdz::BaseView(QRect(), parent) {}

void StatusView::setTitle(const QString& title) {
    title_ = title;
    lbTitle->setText(title);
    layoutSubviews();
}

void StatusView::addSubViews() {
    lbTitle = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    divider = rdz::NSViewExt::initIsAutoResize<QWidget>(false);
    rdz::NSViewExt::setLayerBackgroundColor(divider, QColor(0, 0, 0, qRound(0.05 * 255)));
    lbTitle->setFont(rdz::NSFontExt::appFont(11));
    divider->setParent(this);
    lbTitle->setParent(this);
}

void StatusView::addConstraints() {
    layoutSubviews();
}

void StatusView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    layoutSubviews();
}

void StatusView::layoutSubviews() {
    divider->setGeometry(0, 0, width(), 1);
    const QSize label = lbTitle->sizeHint();
    lbTitle->setGeometry(QRectF(QPointF(20, height() / 2.0 - label.height() / 2.0), QSizeF(label)).toRect());
}

void StatusView::updateLayer() {
    const bool dark = rdz::NSApplicationExt::isDark();
    viewcolors::setTextColor(lbTitle, dark ? QColor(Qt::white) : rdz::NSColorExt::initHex("666666"));
    rdz::NSViewExt::setLayerBackgroundColor(this, rdz::NSColorExt::initHex(dark ? "000000" : "F9F9FD"));
}
