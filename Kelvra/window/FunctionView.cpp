#include "Kelvra/window/FunctionView.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/FunctionViewImages.h"
#include "Kelvra/window/ViewColors.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr qreal focusRingWidth = 2;
} // namespace

FunctionView::FunctionView(QWidget* parent)
    : rdz::BaseView(QRect(), parent) {}

void FunctionView::addSubViews() {
    divider = rdz::NSViewExt::initIsAutoResize<QWidget>(false);
    btnOpen = makeButton("open", &FunctionView::open_clickWithSender);
    lbOpen = makeCaption(texts::open);
    btnExtract = makeButton("extract", &FunctionView::extract_clickWithSender);
    lbExtract = makeCaption(texts::extractTo);
    btnTest = makeButton("test", &FunctionView::test_clickWithSender);
    lbTest = makeCaption(texts::test);
    btnInfo = makeButton("information", &FunctionView::info_clickWithSender);
    lbInfo = makeCaption(texts::info);
    for (QWidget* view :
         {divider, static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(lbOpen),
          static_cast<QWidget*>(btnExtract), static_cast<QWidget*>(lbExtract), static_cast<QWidget*>(btnTest),
          static_cast<QWidget*>(lbTest), static_cast<QWidget*>(btnInfo), static_cast<QWidget*>(lbInfo)})
        view->setParent(this);
    orderTabStops();
}

// Tab reaches the buttons in the order they read, not in the order they were added; a
// click leaves the focus where it was. A new parent rebuilds the focus chain, so the order
// is set again there.
void FunctionView::orderTabStops() {
    QWidget::setTabOrder(btnExtract, btnTest);
    QWidget::setTabOrder(btnTest, btnInfo);
    QWidget::setTabOrder(btnInfo, btnOpen);
}

bool FunctionView::event(QEvent* event) {
    const bool handled = rdz::BaseView::event(event);
    if (event->type() == QEvent::ParentChange && btnOpen)
        orderTabStops();
    return handled;
}

QPushButton* FunctionView::makeButton(const QString& imageName, void (FunctionView::*action)()) {
    auto* button = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    button->setFlat(true);
    button->setIcon(functionviewimages::named(imageName));
    const int side = qRound(rdz::NSFontExt::scaled(functionviewimages::side));
    button->setIconSize(QSize(side, side));
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

rdz::ZPLabel* FunctionView::makeCaption(const QString& text) {
    auto* label = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    label->setText(text);
    label->setFont(rdz::NSFontExt::appFont(13));
    viewcolors::setTextColor(label, Qt::black);
    return label;
}

void FunctionView::addConstraints() {
    layoutSubviews();
}

void FunctionView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    layoutSubviews();
}

// Buttons take their image's size and sit 5 points above the middle, 39 points apart from 33.5 points in
// (points that grow with a large desktop font, as the images and captions do);
// each caption is centred 2 points left of its button and overlaps the button's bottom edge by 1 point. All
// four captions share one line: Extract To set a point higher than the rest read as a misplaced caption.
void FunctionView::layoutSubviews() {
    divider->setGeometry(0, 0, width(), 1);
    const qreal side = rdz::NSFontExt::scaled(functionviewimages::side);
    const qreal centreY = height() / 2.0 - rdz::NSFontExt::scaled(5);
    const struct {
        QPushButton* button;
        rdz::ZPLabel* caption;
        qreal overlap;
    } order[] = {
        {btnExtract, lbExtract, 1}, {btnTest, lbTest, 1}, {btnInfo, lbInfo, 1}, {btnOpen, lbOpen, 1}};
    qreal leading = rdz::NSFontExt::scaled(33.5);
    qreal previousCaptionRight = 0;
    for (const auto& item : order) {
        // A large desktop font widens the captions: the buttons move apart so that no caption
        // reaches past the edge or into the next one.
        const qreal halfCaption = item.caption->sizeHint().width() / 2.0;
        leading =
            std::max(leading, previousCaptionRight + rdz::NSFontExt::scaled(8) + halfCaption + 2 - side / 2);
        const QRectF button(leading, centreY - side / 2, side, side);
        item.button->setGeometry(button.toRect());
        const QSizeF caption = item.caption->sizeHint();
        const QPointF captionTopLeft(button.center().x() - 2 - caption.width() / 2,
                                     button.bottom() - item.overlap);
        item.caption->setGeometry(QRectF(captionTopLeft, caption).toRect());
        previousCaptionRight = captionTopLeft.x() + caption.width();
        leading = button.right() + rdz::NSFontExt::scaled(39);
    }
}

bool FunctionView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return rdz::BaseView::eventFilter(watched, event);
}

// The button the keyboard is on, with its caption, in a ring of the selection colour: the
// flat buttons have no bevel of their own to show it.
void FunctionView::paintEvent(QPaintEvent* event) {
    rdz::BaseView::paintEvent(event);
    for (const auto& [button, caption] : {std::pair{btnExtract, lbExtract}, std::pair{btnTest, lbTest},
                                          std::pair{btnInfo, lbInfo}, std::pair{btnOpen, lbOpen}}) {
        if (!button->hasFocus())
            continue;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), focusRingWidth));
        const QRectF ring = QRectF(button->geometry().united(caption->geometry())).adjusted(-3, -3, 3, 3);
        painter.drawRoundedRect(ring, 6, 6);
    }
}

void FunctionView::updateLayer() {
    const bool dark = rdz::NSApplicationExt::isDark();
    const QColor caption = dark ? QColor(Qt::white) : rdz::NSColorExt::initHex("070706");
    for (rdz::ZPLabel* label : {lbOpen, lbExtract, lbTest, lbInfo})
        viewcolors::setTextColor(label, caption);
    rdz::NSViewExt::setLayerBackgroundColor(this, rdz::NSColorExt::initHex(dark ? "1F1F24" : "F7F6F6"));
    rdz::NSViewExt::setLayerBackgroundColor(divider, viewcolors::dividerColor(dark));
}

// A strong hold is not needed: clicks arrive on the main thread, where the delegate can only go away between
// events.
void FunctionView::open_clickWithSender() {
    if (auto* delegate = delegate_.get())
        delegate->chooseArchive();
}

void FunctionView::extract_clickWithSender() {
    if (auto* delegate = delegate_.get())
        delegate->chooseDestination();
}

void FunctionView::test_clickWithSender() {
    if (auto* delegate = delegate_.get())
        delegate->testArchive();
}

void FunctionView::info_clickWithSender() {
    if (auto* delegate = delegate_.get())
        delegate->showInformation();
}
