/*
 * Builds a panel with a label above a bar and turns pairs of counts into the fraction the bar
 * shows. Calls from a worker thread go through onMain before they reach the widgets, and the
 * methods that change the title or the bar first check that these still exist, as the window can
 * be destroyed before the controller. Closing, stopping and destruction each refuse waiting
 * password requests before anything else is torn down, so that no worker stays blocked on a prompt
 * that is going away.
 */
#include "Kelvra/window/ProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace {

constexpr int windowWidth = 450;
constexpr int windowHeight = 90;
// The least room under the lowest view before the window grows.
constexpr int minimumBottomMargin = 10;

// CustomizeWindowHint switches off the default title bar hints, so the window gets just the
// buttons named here.
Qt::WindowFlags flagsFor(bool standAlone) {
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // A window of its own can be minimised; none can be zoomed.
    return standAlone ? flags | Qt::Window | Qt::WindowMinimizeButtonHint : flags | Qt::Dialog;
}

void centreOnScreen(QWidget* window) {
    platform::placement::centreWindow(window);
}

} // namespace

ProgressWindowController::ProgressWindowController(const QUrl& fileURL, Frame frame)
    : fileURL_(fileURL)
    , isSheet_(frame == Frame::sheet) {
    // The window must exist first, since the label and the bar are created as its children.
    buildWindow(frame);
    lbTitle_ = rdz::NSViewExt::initParent<rdz::ZPLabel>(window(), false);
    lbTitle_->setFont(rdz::NSFontExt::appFont(13));
    progressIndicator_ = rdz::NSViewExt::initParent<ProgressIndicator>(window(), false);
    progressIndicator_->setMinValue(0);
    progressIndicator_->setMaxValue(1);
    progressIndicator_->setDoubleValue(0);
    // The y of 0 is provisional: the setTitleText call below moves the bar under the label and
    // then fits the window, which is why it runs even with an empty text.
    progressIndicator_->setGeometry(sideMargin(), 0, windowWidth - 2 * sideMargin(),
                                    progressIndicator_->sizeHint().height());
    setTitleText(QString(), windowWidth);
    // A request parked on this window must not outlive it.
    connect(window(), &QObject::destroyed, this, [this] { refusePendingRequest(); });
}

ProgressWindowController::~ProgressWindowController() {
    endReaderCalls();
    // The base class deletes the window after this destructor; a connection left in place could
    // then call into members already gone.
    if (window())
        disconnect(window(), nullptr, this, nullptr);
    refusePendingRequest();
}

void ProgressWindowController::buildWindow(Frame frame) {
    auto* window = new QWidget(nullptr, flagsFor(frame == Frame::standAlone));
    window->setFixedSize(windowWidth, windowHeight);
    setWindow(window);
    centreOnScreen(window);
}

int ProgressWindowController::sideMargin() const {
    return isSheet_ ? 20 : 15;
}

int ProgressWindowController::topMargin() const {
    if (isSheet_)
        return 20;
    // A window of its own has a real title bar above its content, so the label and bar
    // sit in the middle, no nearer the top and bottom than the sides.
    const int block = lbTitle_->sizeHint().height() + 5 + progressIndicator_->height();
    // With a block 50 high this gives (90 - 50) / 2 = 20; with one 70 high the half would be 10,
    // so the side margin of 15 wins.
    return std::max(sideMargin(), (windowHeight - block) / 2);
}

void ProgressWindowController::fitWindowToContent() {
    int bottom = 0;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Children that are
    // windows themselves, such as dialogs, take no room in the panel and are skipped. A lowest
    // view ending at 84 gives a height of 94; one ending at 70 leaves it at 90.
    for (const QWidget* child : window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            bottom = std::max(bottom, child->geometry().bottom() + 1);
    window()->setFixedSize(windowWidth, std::max(windowHeight, bottom + minimumBottomMargin));
}

void ProgressWindowController::setTitleText(const QString& text, int maxWidth) {
    if (!lbTitle_ || !progressIndicator_)
        return;
    const int width = std::min(maxWidth, windowWidth - 2 * sideMargin());
    lbTitle_->setText(lbTitle_->fontMetrics().elidedText(text, Qt::ElideRight, width));
    lbTitle_->setToolTip(text);
    // The text and font must be set by now, because both the height and the standalone top margin
    // come from the label's size hint.
    lbTitle_->setGeometry(sideMargin(), topMargin(), width, lbTitle_->sizeHint().height());
    // The gap of 5 is the same one topMargin counts in its block; change both together.
    progressIndicator_->move(sideMargin(), lbTitle_->geometry().bottom() + 1 + 5);
    fitWindowToContent();
}

void ProgressWindowController::onMain(std::function<void()> work) {
    platform::dispatch::main(this, std::move(work));
}

void ProgressWindowController::startIndeterminate() {
    if (!progressIndicator_)
        return;
    progressIndicator_->setIndeterminate(true);
    progressIndicator_->startAnimation();
}

void ProgressWindowController::showProgress(qint64 progress, qint64 total) {
    // A total of 0 measures nothing: the bar stays as it was.
    if (total <= 0)
        return;
    // Kept even when the bar is gone, so value() goes on following the run. The casts avoid
    // integer division: 1 of 4 gives 0.25, not 0.
    value_ = double(progress) / double(total);
    if (!progressIndicator_)
        return;
    // A report of 0 leaves the busy animation running, so the bar does not sit empty before work
    // has begun.
    if (value_ > 0 && progressIndicator_->isIndeterminate()) {
        progressIndicator_->setIndeterminate(false);
        progressIndicator_->stopAnimation();
    }
    progressIndicator_->setDoubleValue(value_);
}

// Shows the run as finished even if the last report fell short of its total or never came.
void ProgressWindowController::fillBar() {
    value_ = 1;
    if (!progressIndicator_)
        return;
    if (progressIndicator_->isIndeterminate()) {
        progressIndicator_->setIndeterminate(false);
        progressIndicator_->stopAnimation();
    }
    progressIndicator_->setDoubleValue(value_);
}

void ProgressWindowController::showStopping() {
    setTitleText(texts::cancelled, windowWidth);
    // Refusing comes before closing: a request already answered is ignored when its prompt ends,
    // whereas an open one could be taken for a Cancel and get the last confirmed password.
    refuseAllRequests();
    closePrompt();
}

void ProgressWindowController::windowWillClose() {
    // The prompt goes first, and the worker it holds gets a refusal, never the field's
    // unconfirmed text.
    refusePendingRequest();
    closePrompt();
    if (platform::sheetParent(window()))
        platform::endSheet(window(), platform::ModalResponse::OK);
    // Sent last, when the requests are refused and the sheet has been told to end.
    emit windowClosing();
}
