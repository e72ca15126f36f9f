#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

// Watches the application's events of some kinds. A local monitor sees them before any
// window does and may swallow them; a global one would see other applications' events,
// which no portable desktop interface offers (Wayland has none at all), so starting one
// installs nothing. Main thread only.
class EventMonitor {
public:
    using Mask = QSet<QEvent::Type>;
    // Returns the event to deliver (the same one, or a replacement the handler keeps
    // alive), or null to swallow it.
    using LocalHandler = std::function<QEvent*(QEvent*)>;
    using GlobalHandler = std::function<void(QEvent*)>;

    EventMonitor(Mask mask, LocalHandler localHandler);
    EventMonitor(Mask mask, GlobalHandler globalHandler);
    ~EventMonitor();
    EventMonitor(const EventMonitor&) = delete;
    EventMonitor& operator=(const EventMonitor&) = delete;

    // The installed filter; null while not started.
    QObject* monitor() const { return monitor_; }
    const LocalHandler& localHandler() const { return localHandler_; }
    const GlobalHandler& globalHandler() const { return globalHandler_; }

    // A second start replaces the installed monitor, so none is ever left behind.
    void start();
    void stop();

private:
    QPointer<QObject> monitor_;
    Mask mask_;
    LocalHandler localHandler_;
    GlobalHandler globalHandler_;
};
