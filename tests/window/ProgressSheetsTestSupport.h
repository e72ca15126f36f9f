#pragma once

// A stand-in for the reader's worker thread: runs delegate calls on a global worker and
// lets the test wait for them, always with a time limit.

#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Platform/Core/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>

// Readable failures for text comparisons.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sheetstest {

// Generous: the machine that runs the suite may be busy.
inline constexpr int waitMs = 10000;

class Worker {
public:
    // Runs `work` on a worker thread, then queues a marker on the main thread, so that
    // once `finished()` every main-thread call the work queued has run too.
    void run(std::function<void()> work) {
        auto state = state_ = std::make_shared<State>();
        platform::dispatch::global([state, work = std::move(work)] {
            work();
            state->returned = true;
            platform::dispatch::main(nullptr, [state] { state->finished = true; });
        });
    }

    // Asks `delegate` for a password on the worker; the answer is read with answer().
    void ask(ZPNeedsArchivePasswordDelegate* delegate) {
        auto state = state_ = std::make_shared<State>();
        platform::dispatch::global([state, delegate] {
            const QString answer = delegate->needsPassword();
            QMutexLocker lock(&state->mutex);
            state->answer = answer;
            state->returned = true;
            state->finished = true;
        });
    }

    // Nothing asked counts as returned.
    bool returned() const { return !state_ || state_->returned; }
    bool waitReturned() const {
        return testsupport::waitUntil([this] { return returned(); }, waitMs);
    }
    bool waitFinished() const {
        return testsupport::waitUntil([this] { return state_ && state_->finished; }, waitMs);
    }
    // True when the work finishes within `milliseconds`; for checking that it does not.
    bool waitFinishedWithin(int milliseconds) const {
        return testsupport::waitUntil([this] { return state_ && state_->finished; }, milliseconds);
    }
    QString answer() const {
        QMutexLocker lock(&state_->mutex);
        return state_->answer;
    }

private:
    struct State {
        std::atomic<bool> returned = false;
        std::atomic<bool> finished = false;
        QMutex mutex;
        QString answer;
    };
    std::shared_ptr<State> state_;
};

// What the window system sends when the user presses a window's close button.
inline void userClose(QWidget* widget) {
    QCloseEvent event;
    QCoreApplication::sendEvent(widget->windowHandle(), &event);
}

} // namespace sheetstest
