#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// Where work runs: the main thread (the interface), a global pool of workers, or later.
namespace platform::dispatch {

enum class Priority { Default, UserInitiated };

// True on the thread that runs the application's event loop.
bool isMainThread();

// Queues `work` on the main thread. While `context` lives the call runs; once it is
// gone there is no one left to tell and the call is dropped. A null context means the
// application object itself.
void main(QObject* context, std::function<void()> work);

// Runs `work` on a global worker. The pool grows as needed, so a worker that blocks
// (waiting for a password prompt, say) never holds back another window's work.
void global(Priority priority, std::function<void()> work);
inline void global(std::function<void()> work) { global(Priority::Default, std::move(work)); }

// Runs `work` on the main thread after `milliseconds`, unless `context` is gone by then.
void after(int milliseconds, QObject* context, std::function<void()> work);

// Waits (up to `milliseconds`) until every queued global work item has finished.
// For tests and orderly shut-down; never call it from a worker.
bool waitForGlobalQueue(int milliseconds);
// The same from the main thread at the end of the process, before the application object
// goes: calls that workers queue on the main thread meanwhile still run, so a worker that
// waits for one can finish, and so does the last worker's, before this returns. False when
// work was still running after `milliseconds`.
bool drainGlobalQueue(int milliseconds);

} // namespace platform::dispatch
