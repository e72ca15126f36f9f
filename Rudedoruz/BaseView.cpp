/*
 * Sets up a layer-backed widget that chooses its colours after setup and again on each appearance
 * change.
 */
#include "Rudedoruz/BaseView.h"

#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSViewExt.h"

namespace rdz {

BaseView::BaseView(const QRect& frame, QWidget* parent)
    : QWidget(parent) {
    // The default rectangle is invalid, which leaves the geometry untouched.
    if (frame.isValid())
        setGeometry(frame);
    NSViewExt::setWantsLayer(this, true);
}

void BaseView::setup() {
    TwoPhaseView::setup();
    updateLayer();
    connect(&platform::Appearance::shared(), &platform::Appearance::darkChanged, this,
            [this] { updateLayer(); });
}

} // namespace rdz
