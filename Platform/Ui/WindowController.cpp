/*
 * Ties a window's lifetime to its controller and watches its events, turning each Close event into
 * a windowWillClose call. The window should be set before the content: without one,
 * setContentViewController only remembers the controller, neither adopting it nor loading its
 * view.
 */
#include "Platform/Ui/WindowController.h"

#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/ViewController.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QVBoxLayout>

namespace platform {

WindowController::WindowController(QWidget* window, QObject* parent)
    : QObject(parent) {
    setWindow(window);
}

WindowController::~WindowController() {
    // The window may already be gone, which leaves the pointer null. Unhooking first keeps events
    // sent during deletion from reaching windowWillClose.
    if (window_)
        window_->removeEventFilter(this);
    delete window_.data();
}

void WindowController::setWindow(QWidget* window) {
    // Setting the same window again must stop here, or it would be deleted below and then used.
    if (window_ == window)
        return;
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        addCloseShortcut(window_);
    }
}

void WindowController::setContentViewController(ViewController* controller) {
    content_ = controller;
    if (!controller || !window_)
        return;
    controller->setParent(this);
    auto* layout = window_->layout();
    if (!layout) {
        layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Asking for the view loads it if this is its first use.
    layout->addWidget(controller->view());
}

void WindowController::showWindow() {
    if (!window_)
        return;
    // Must precede show, since placement skips a window that is already visible.
    placeOverActiveWindow(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WindowController::close() {
    if (window_)
        window_->close();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    // Runs before the window's own close handling, so the hook sees the window still
    // attached (a sheet can still end itself with its own code).
    if (watched == window_ && event->type() == QEvent::Close)
        windowWillClose();
    // The hook cannot veto the close; the event goes on to the window.
    return QObject::eventFilter(watched, event);
}

void addCloseShortcut(QWidget* window) {
    auto* close = new QAction(window);
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

} // namespace platform
