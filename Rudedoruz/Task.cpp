/*
 * Keeps the record of one command behind a shared pointer. Copies of a Task share one State, so
 * what the runner marks through its copy is seen through the others.
 */
#include "Rudedoruz/Task.h"

#include <mutex>

namespace rdz {

// The mutex guards pid, running and status. The path and arguments are set in the constructor and
// not changed afterwards, so they are read without it.
struct Task::State {
    QString launchPath;
    QStringList arguments;
    mutable std::mutex mutex;
    qint64 pid = 0;
    bool running = false;
    std::optional<int> status;
};

Task::Task(QString launchPath, QStringList arguments)
    : state_(std::make_shared<State>()) {
    state_->launchPath = std::move(launchPath);
    state_->arguments = std::move(arguments);
}

QString Task::launchPath() const {
    return state_->launchPath;
}
QStringList Task::arguments() const {
    return state_->arguments;
}

qint64 Task::processIdentifier() const {
    std::lock_guard guard(state_->mutex);
    return state_->pid;
}

bool Task::isRunning() const {
    std::lock_guard guard(state_->mutex);
    return state_->running;
}

std::optional<int> Task::terminationStatus() const {
    std::lock_guard guard(state_->mutex);
    return state_->status;
}

void Task::markLaunched(qint64 pid) const {
    std::lock_guard guard(state_->mutex);
    state_->pid = pid;
    state_->running = true;
}

// The pid stays in place after the end; only `running` tells whether it still belongs to a live
// child.
void Task::markEnded(std::optional<int> status) const {
    std::lock_guard guard(state_->mutex);
    state_->running = false;
    state_->status = status;
}

} // namespace rdz
