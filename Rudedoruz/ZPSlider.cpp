/*
 * Paints a rounded bar from a stored colour and radius. updateLayer() copies these from the public
 * fields, choosing the colour by appearance, and painting reads just the copies.
 */
#include "Rudedoruz/ZPSlider.h"

#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QPainter>
#include <QPainterPath>

namespace rdz {

ZPSlider::ZPSlider(QWidget* parent)
    : QWidget(parent)
    , lightColor(NSColorExt::initHex("000000"))
    , darkColor(NSColorExt::initHex("ffffff")) {
    // Fills the copies before the first paint; until then the radius is 0 and the colour invalid.
    updateLayer();
    connect(&platform::Appearance::shared(), &platform::Appearance::darkChanged, this,
            [this] { updateLayer(); });
}

void ZPSlider::updateLayer() {
    NSViewExt::setWantsLayer(this, true);
    layerRadius_ = cornerRadius;
    layerColor_ = NSApplicationExt::isDark() ? darkColor : lightColor;
    update();
}

void ZPSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), layerRadius_, layerRadius_);
    painter.fillPath(shape, layerColor_);
}

} // namespace rdz
