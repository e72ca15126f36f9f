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

// In the dark the bar takes the toolbar's colour rather than pure black, which stood out
// as a hole under the page, and its divider lightens instead of darkening, which on a
// dark bar would not show.
void StatusView::updateLayer() {
    const bool dark = rdz::NSApplicationExt::isDark();
    viewcolors::setTextColor(lbTitle, dark ? QColor(Qt::white) : rdz::NSColorExt::initHex("666666"));
    rdz::NSViewExt::setLayerBackgroundColor(this, rdz::NSColorExt::initHex(dark ? "1F1F24" : "F9F9FD"));
    rdz::NSViewExt::setLayerBackgroundColor(divider, viewcolors::dividerColor(dark));
}
