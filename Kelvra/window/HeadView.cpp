/*
 * Shows the current folder's name beside back and forward arrows, following a history it holds
 * only weakly. pathDidChange() reads the history, stores the full name in title_ and lays the
 * header out again; clicks go the other way, to the controller. Layout works from title_ and not
 * from the label, whose text may be a shortened copy. Setting a controller changes nothing on
 * screen until pathDidChange() runs.
 */
#include "Kelvra/window/HeadView.h"

#include "Kelvra/engine/ZPArchiveItem.h"
#include "Kelvra/window/BrowserImages.h"
#include "Kelvra/window/ViewColors.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QFileInfo>
#include <QPushButton>

HeadView::HeadView(QWidget* parent)
    : rdz::BaseView(QRect(), parent) {}

QPushButton* HeadView::makeButton(void (HeadView::*action)()) {
    auto* button = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    button->setFlat(true);
    button->setText(QString());
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(browserimages::arrowSide, browserimages::arrowSide));
    button->setStyleSheet("QPushButton { border: none; padding: 0; }");
    // Stays hidden until pathDidChange() first finds a live history.
    button->setHidden(true);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void HeadView::addSubViews() {
    rdz::NSViewExt::setWantsLayer(this, true);
    lbTitle = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    lbTitle->setText(QString());
    lbTitle->setFont(rdz::NSFontExt::appMediumFont(15));
    btnForward = makeButton(&HeadView::forward_clickWithSender);
    btnBack = makeButton(&HeadView::back_clickWithSender);
    for (QWidget* view :
         {static_cast<QWidget*>(lbTitle), static_cast<QWidget*>(btnForward), static_cast<QWidget*>(btnBack)})
        view->setParent(this);
}

void HeadView::addConstraints() {
    layoutSubviews();
}

void HeadView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    layoutSubviews();
}

// Back at the leading edge, forward 22 points after it, the name 19 points after that and
// at least 20 points before the trailing edge, cut in the middle when it does not fit; all
// centred on the header's height.
void HeadView::layoutSubviews() {
    const qreal centreY = height() / 2.0;
    const qreal side = browserimages::arrowSide;
    const QRectF back(0, centreY - side / 2, side, side);
    // QRectF::right() is left plus width, so with arrows of side s this one starts at s + 22 and
    // the name at 2s + 41.
    const QRectF forward(back.right() + 22, back.top(), side, side);
    btnBack->setGeometry(back.toRect());
    btnForward->setGeometry(forward.toRect());
    const qreal leading = forward.right() + 19;
    // Held at 0, as a header narrower than the arrows and margins would give a negative width.
    const qreal room = std::max<qreal>(0, width() - 20 - leading);
    const QFontMetricsF metrics(lbTitle->font());
    // The 2 extra units are slack over the measured text: a name 100 wide asks for 102 and is cut
    // once the room falls below that.
    const qreal wanted = metrics.horizontalAdvance(title_) + 2;
    lbTitle->setText(wanted <= room ? title_ : metrics.elidedText(title_, Qt::ElideMiddle, room));
    const qreal labelHeight = metrics.height();
    lbTitle->setGeometry(
        QRectF(leading, centreY - labelHeight / 2, std::min(wanted, room), labelHeight).toRect());
}

void HeadView::updateLayer() {
    rdz::NSViewExt::setLayerBackgroundColor(this, Qt::transparent);
    const bool dark = rdz::NSApplicationExt::isDark();
    viewcolors::setTextColor(lbTitle, dark ? QColor(Qt::white) : rdz::NSColorExt::initHex("070A08"));
    btnBack->setIcon(browserimages::named(dark ? "back_dark" : "back"));
    btnForward->setIcon(browserimages::named(dark ? "forward_dark" : "forward"));
}

void HeadView::pathDidChange() {
    const std::shared_ptr<ZPPathController> controller = pathController_.lock();
    if (!controller)
        return;
    btnBack->setHidden(false);
    btnForward->setHidden(false);
    const ZPStack::Item shown = controller->forwards().top();
    // A null item gives an empty title, and so does a path that ends in a slash, because
    // fileName() returns what follows the last one.
    title_ = shown ? QFileInfo(shown->path()).fileName() : QString();
    // Keeps the full name within reach when the label shows it cut.
    lbTitle->setToolTip(title_);
    // Must follow the change of title_: the layout measures that string and is what puts it into
    // the label.
    layoutSubviews();
    btnBack->setEnabled(controller->canGoBack());
    btnForward->setEnabled(controller->canGoForward());
}

void HeadView::back_clickWithSender() {
    // The locked pointer keeps the controller alive until back() returns, even if its owner lets
    // go of it during the call.
    if (const auto controller = pathController_.lock())
        controller->back();
}

void HeadView::forward_clickWithSender() {
    if (const auto controller = pathController_.lock())
        controller->forward();
}
