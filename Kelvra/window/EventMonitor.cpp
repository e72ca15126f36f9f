/*
 * Lets a handler see chosen kinds of events ahead of their receivers, through a filter installed
 * on the application object. Starting creates the filter, stopping detaches it, and destroying the
 * monitor stops it.
 */
#include "Kelvra/window/EventMonitor.h"

#include <QCoreApplication>

namespace {

class LocalEventFilter : public QObject {
public:
    LocalEventFilter(EventMonitor::Mask mask, EventMonitor::LocalHandler handler)
        : mask_(std::move(mask))
        , handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!mask_.contains(event->type()))
            return false;
        QEvent* result = handler_(event);
        if (result == event)
            return false;
        // A replacement passes through the application's filters again, so one of a watched type
        // reaches the handler a second time and is delivered once the handler returns it
        // unchanged.
        if (result)
            QCoreApplication::sendEvent(watched, result);
        return true;
    }

private:
    EventMonitor::Mask mask_;
    EventMonitor::LocalHandler handler_;
};

} // namespace

EventMonitor::EventMonitor(Mask mask, LocalHandler localHandler)
    : mask_(std::move(mask))
    , localHandler_(std::move(localHandler)) {}

EventMonitor::EventMonitor(Mask mask, GlobalHandler globalHandler)
    : mask_(std::move(mask))
    , globalHandler_(std::move(globalHandler)) {}

EventMonitor::~EventMonitor() {
    stop();
}

void EventMonitor::start() {
    stop();
    if (globalHandler_ || !localHandler_ || !QCoreApplication::instance())
        return;
    // The filter holds its own copies of the mask and handler, so a handler that destroys its
    // monitor is still running from live storage.
    auto* filter = new LocalEventFilter(mask_, localHandler_);
    QCoreApplication::instance()->installEventFilter(filter);
    monitor_ = filter;
}

void EventMonitor::stop() {
    if (!monitor_)
        return;
    // Removed at once, so no handler runs after this; deleted later, since a handler may
    // stop its own monitor while the filter is still on the stack.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(monitor_);
    monitor_->deleteLater();
    monitor_ = nullptr;
}
