#include "Kelvra/shell/MainWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/ApplicationMenu.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/ZPPathController.h"
#include "Platform/Ui/WindowPlacement.h"

#include <algorithm>
#include <QAction>
#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The header's place in the bar above the browser.
constexpr QSize headViewSize{520, 40};

QRect primaryScreenGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

QRect primaryAvailableGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : primaryScreenGeometry();
}

} // namespace

MainWindowController::MainWindowController(QPointF origin, AppMode mode, QObject* parent)
    : platform::WindowController(new QWidget, parent)
    , mode_(mode)
    , origin_(origin) {
    QWidget* frame = window();
    frame->setObjectName("mainWindow");
    frame->setWindowTitle(QString());
    frame->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menuBar = new QMenuBar(frame);
    buildMenu(menuBar);
    layout->setMenuBar(menuBar);

    mainViewController_ = new MainViewController(mode);
    auto* page = qobject_cast<OrdaneDetailViewController*>(mainViewController_->contentPage());
    QWidget* bar = nullptr;
    if (page) {
        bar = new QWidget(frame);
        bar->setObjectName("headBar");
        bar->setFixedHeight(headViewSize.height());
        auto* barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(0, 0, 0, 0);
        barLayout->setSpacing(0);
        QWidget* head = page->headView();
        head->setFixedSize(headViewSize);
        barLayout->addWidget(head, 0, Qt::AlignLeft | Qt::AlignVCenter);
        barLayout->addStretch(1);
        layout->addWidget(bar);
    }
    setContentViewController(mainViewController_);
    QWidget* content = mainViewController_->view();
    layout->setStretchFactor(content, 1);

    // The page gets the mode's content size, or more where a large desktop font makes the
    // page need more; the bars above it come on top of that.
    const QSize size = contentSize(mode).expandedTo(content->minimumSizeHint());
    const int chrome = menuBar->sizeHint().height() + (bar ? bar->height() : 0);
    frame->resize(size.width(), size.height() + chrome);
    // Only then does the window's least size grow with it.
    if (size.height() > contentSize(mode).height())
        contentMinimumHeight_ = size.height() + chrome;
    frame->setMinimumSize(minimumFrameSize(mode).expandedTo(QSize(0, contentMinimumHeight_)));

    place();

    if (page) {
        // The header shows the page's state from the start, before any folder is pushed.
        if (auto* observer = dynamic_cast<ZPPathControllerObserver*>(page->headView()))
            observer->pathDidChange();
    }
}

MainWindowController::~MainWindowController() = default;

QSize MainWindowController::contentSize(AppMode mode) {
    return mode == AppMode::compress ? QSize(620, 410) : QSize(900, 600);
}

QSize MainWindowController::minimumFrameSize(AppMode mode) {
    return mode == AppMode::compress ? QSize(620, 410) : QSize(700, 600);
}

QPointF MainWindowController::cascadeOrigin(std::optional<QPointF> newestFrameOrigin) {
    if (!newestFrameOrigin)
        return QPointF(0, 0);
    QPointF origin = *newestFrameOrigin;
    if (origin.y() > 1.0)
        origin.ry() += 20.0;
    return origin;
}

QRect MainWindowController::placedFrame(QPointF origin, QSize frameSize, const QList<QRect>& others,
                                        const QRect& screen, const QRect& available) {
    QRect wanted(QPoint(), frameSize);
    if (origin == QPointF(0, 0))
        wanted.moveCenter(available.center());
    else
        wanted.moveTopLeft(frameTopLeft(origin, frameSize.height(), screen));
    return QRect(platform::placement::placedTopLeft(wanted, others, available), frameSize);
}

QPoint MainWindowController::frameTopLeft(QPointF origin, int frameHeight, const QRect& screen) {
    const double bottom = screen.y() + screen.height();
    return QPoint(qRound(origin.x()), qRound(bottom - origin.y() - frameHeight));
}

QPointF MainWindowController::frameOrigin(const QRect& frame, const QRect& screen) {
    const double bottom = screen.y() + screen.height();
    return QPointF(frame.x(), bottom - (frame.y() + frame.height()));
}

QPointF MainWindowController::frameOrigin() const {
    return frameOrigin(window()->frameGeometry(), primaryScreenGeometry());
}

void MainWindowController::close_clickWithSender() {
    close();
}

void MainWindowController::windowWillClose() {
    emit willClose(this);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            offerQuitIn(static_cast<QChildEvent*>(event)->child(), event->type() == QEvent::ChildAdded);
            break;
        case QEvent::Close:
            // The title bar's close button takes the same road as every other close.
            if (event->spontaneous()) {
                event->ignore();
                QMetaObject::invokeMethod(this, &MainWindowController::close_clickWithSender,
                                          Qt::QueuedConnection);
                return true;
            }
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            applyFrameMargins();
            break;
        default:
            break;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}

void MainWindowController::place() {
    // A window moves by its frame's corner, and the origin is the frame's bottom edge, so
    // the decoration counts once it is known. A cascaded window stays on the screen of the
    // window it follows.
    QWidget* frame = window();
    const QSize frameSize = frame->size().grownBy(frameMargins_);
    const QRect screen = primaryScreenGeometry();
    const QRect wanted(frameTopLeft(origin_, frameSize.height(), screen), frameSize);
    const QRect available = origin_ == QPointF(0, 0) ? primaryAvailableGeometry()
                                                     : platform::placement::availableGeometryAt(wanted.center());
    frame->move(
        placedFrame(origin_, frameSize, platform::placement::visibleFrames(frame), screen, available).topLeft());
}

void MainWindowController::applyFrameMargins() {
    // The smallest size is the frame's; Qt limits the client area, so the decoration comes
    // off once the window system has said how large it is.
    QWidget* frame = window();
    const QRect outer = frame->frameGeometry();
    const QRect inner = frame->geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (margins == frameMargins_)
        return;
    frameMargins_ = margins;
    const QSize minimum = minimumFrameSize(mode_);
    frame->setMinimumSize(minimum.width() - margins.left() - margins.right(),
                          std::max(minimum.height() - margins.top() - margins.bottom(), contentMinimumHeight_));
    // The origin is the frame's bottom edge, and the frame must fit the screen: both move
    // with the decoration's size.
    place();
}

void MainWindowController::buildMenu(QMenuBar* menuBar) {
    const applicationmenu::Actions actions = applicationmenu::fill(menuBar->addMenu(appDisplayName()));
    connect(actions.preferences, &QAction::triggered, this, &MainWindowController::preferencesRequested);
    connect(actions.quit, &QAction::triggered, this, &MainWindowController::quitRequested);
    quit_ = actions.quit;
}

// A sheet over the window (a progress panel, above all) takes the keyboard, and the window's
// own keys reach nothing while it is up: Quit goes along with the sheet, so that the user
// can still leave, as the running work is stopped.
void MainWindowController::offerQuitIn(QObject* child, bool attached) {
    auto* sheet = qobject_cast<QWidget*>(child);
    if (!sheet || !quit_)
        return;
    // A sheet that leaves has taken its old kind back already.
    if (!attached)
        sheet->removeAction(quit_);
    else if (sheet->windowType() == Qt::Sheet)
        sheet->addAction(quit_);
}
