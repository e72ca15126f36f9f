#include "Platform/Core/Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace platform::dispatch {
namespace {

QThreadPool& pool() {
    // A dedicated pool: Qt's global one is capped at the core count, and a worker that
    // waits on the user must not starve the others.
    static QThreadPool* instance = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(512);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *instance;
}

QObject* receiverFor(QObject* context) {
    return context ? context : QCoreApplication::instance();
}

} // namespace

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void main(QObject* context, std::function<void()> work) {
    QObject* receiver = receiverFor(context);
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

void global(Priority priority, std::function<void()> work) {
    pool().start(std::move(work), priority == Priority::UserInitiated ? 1 : 0);
}

void after(int milliseconds, QObject* context, std::function<void()> work) {
    QObject* receiver = receiverFor(context);
    if (!receiver)
        return;
    QPointer<QObject> guard(receiver);
    main(receiver, [guard, milliseconds, work = std::move(work)]() mutable {
        if (!guard)
            return;
        QTimer::singleShot(milliseconds, guard.data(), std::move(work));
    });
}

bool waitForGlobalQueue(int milliseconds) { return pool().waitForDone(milliseconds); }

bool drainGlobalQueue(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (pool().waitForDone(10))
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace platform::dispatch
