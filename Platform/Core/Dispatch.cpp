#include "Platform/Core/Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <utility>

namespace platform::dispatch {
namespace {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define KELVRA_UNCHECKED __attribute__((no_sanitize("thread")))
#endif

// A call on its way to another thread. Qt's queues hand it over under their own locks, which a
// thread-checking build cannot see (Qt is not built for it), so there the call says itself
// what those locks already order: everything its sender did comes before the call runs or goes
// unrun. The call's own pointer is read unchecked, as Qt reads its queue; all else is checked.
class HandOver {
public:
    explicit HandOver(std::function<void()> work)
        : work_(new std::function<void()>(std::move(work))) {
        sent();
    }
    HandOver(HandOver&& other) noexcept
        : work_(std::exchange(other.work_, nullptr)) {
        sent();
    }
    // std::function asks for a copy; a copy is a call of its own with a copy of the work.
    HandOver(const HandOver& other)
        : HandOver(other.work_ ? *other.work_ : std::function<void()>()) {}
    HandOver& operator=(const HandOver&) = delete;
    HandOver& operator=(HandOver&&) = delete;
    ~HandOver() { delete received(); }

    void operator()() {
        if (const std::unique_ptr<std::function<void()>> work{received()}) {
            (*work)();
            finished();
        }
    }

    // What every worker did before the pool emptied, for the thread that waited for it.
    static void takeFinishedWork() {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&finishedKey);
#endif
    }

private:
#if defined(__SANITIZE_THREAD__)
    void sent() {
        if (work_)
            __tsan_release(work_);
    }
    KELVRA_UNCHECKED std::function<void()>* received() {
        // Plain reads and writes: a helper called from here would be checked.
        std::function<void()>* work = work_;
        work_ = nullptr;
        if (work)
            __tsan_acquire(work);
        return work;
    }
    static void finished() { __tsan_release(&finishedKey); }
    static inline char finishedKey = 0;
#else
    void sent() {}
    std::function<void()>* received() { return std::exchange(work_, nullptr); }
    static void finished() {}
#endif

    std::function<void()>* work_;
};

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
    QMetaObject::invokeMethod(receiver, HandOver(std::move(work)), Qt::QueuedConnection);
}

void global(Priority priority, std::function<void()> work) {
    pool().start(std::function<void()>(HandOver(std::move(work))), priority == Priority::UserInitiated ? 1 : 0);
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

bool waitForGlobalQueue(int milliseconds) {
    const bool done = pool().waitForDone(milliseconds);
    if (done)
        HandOver::takeFinishedWork();
    return done;
}

bool drainGlobalQueue(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        const bool done = pool().waitForDone(10);
        // A worker's last act is often a call queued here, and the wait may have ended
        // only once it was queued: it runs now. Left in the queue, it would be freed with
        // the application object, under the queue's lock, and a widget among its captures
        // would take that lock again on its way out, so the process would never end.
        QCoreApplication::sendPostedEvents();
        // The calls just run may have queued more work.
        if (done && pool().waitForDone(0)) {
            HandOver::takeFinishedWork();
            return true;
        }
        if (deadline.hasExpired())
            return false;
    }
}

} // namespace platform::dispatch
