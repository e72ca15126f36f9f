/*
 * Gives ordinary widgets the layout and layer flags, background colour and shake described in the
 * header. The flags are dynamic properties, so no subclass is needed, and the colour lives in the
 * palette. shake requires the layer flag and keeps its state in a named child animation, which a
 * later shake finds and replaces.
 */
#include "Rudedoruz/NSViewExt.h"

#include <QPalette>
#include <QVariantAnimation>

namespace rdz {
namespace {

const char* const translatesProperty = "rdz.translatesAutoresizingMaskIntoConstraints";
const char* const layerProperty = "rdz.wantsLayer";
const char* const shakeName = "shake";
const char* const shakeOriginProperty = "rdz.shakeOrigin";

constexpr int shakeOffsets[] = {-10, 15, -10, 10, -5, 5, -5, 5, 0};
constexpr int shakeMilliseconds = 500;

QVariantAnimation* makeShake(QWidget* view, QPoint origin) {
    auto* animation = new QVariantAnimation(view);
    animation->setObjectName(shakeName);
    animation->setProperty(shakeOriginProperty, origin);
    animation->setDuration(shakeMilliseconds);
    animation->setEasingCurve(QEasingCurve::Linear);
    const int last = int(std::size(shakeOffsets)) - 1;
    // Nine offsets make eight equal steps of 62.5 ms: offset i sits at i / 8, so 15 is reached at
    // 0.125. The final 0 puts the view back on its origin.
    for (int i = 0; i <= last; ++i)
        animation->setKeyValueAt(double(i) / last, shakeOffsets[i]);
    // Moves are counted from the fixed origin, not the current position, so the offsets do not add
    // up.
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, view,
        [view, origin](const QVariant& offset) { view->move(origin + QPoint(offset.toInt(), 0)); });
    return animation;
}

} // namespace

void NSViewExt::addSubview(QWidget* parent, QWidget* view) {
    if (!parent || !view)
        return;
    // setParent hides the widget, hence the show below.
    view->setParent(parent);
    view->raise();
    view->show();
}

bool NSViewExt::translatesAutoresizingMaskIntoConstraints(const QWidget* view) {
    const QVariant flag = view->property(translatesProperty);
    // A view whose flag was never set counts as true, placed by explicit geometry.
    return !flag.isValid() || flag.toBool();
}

void NSViewExt::setTranslatesAutoresizingMaskIntoConstraints(QWidget* view, bool translates) {
    view->setProperty(translatesProperty, translates);
}

bool NSViewExt::wantsLayer(const QWidget* view) {
    return view->property(layerProperty).toBool();
}

void NSViewExt::setWantsLayer(QWidget* view, bool wants) {
    view->setProperty(layerProperty, wants);
}

QColor NSViewExt::layerBackgroundColor(const QWidget* view) {
    if (!view->autoFillBackground())
        return Qt::transparent;
    return view->palette().color(QPalette::Window);
}

void NSViewExt::setLayerBackgroundColor(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    // An invalid or fully transparent colour turns filling off, and layerBackgroundColor then
    // answers transparent whatever the palette holds.
    view->setAutoFillBackground(colour.isValid() && colour.alpha() > 0);
}

void NSViewExt::shake(QWidget* view) {
    if (!view || !wantsLayer(view))
        return;
    QPoint origin = view->pos();
    if (auto* running = view->findChild<QVariantAnimation*>(shakeName, Qt::FindDirectChildrenOnly)) {
        // The running shake has the view off its place: start again from where it was.
        origin = running->property(shakeOriginProperty).toPoint();
        running->stop();
        // Stopping only schedules the deletion, because of DeleteWhenStopped. Deleting at once
        // keeps the old animation from being found under the same name by another shake.
        delete running;
    }
    makeShake(view, origin)->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace rdz
