#pragma once

#include "Rudedoruz/Task.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class ChildProcess;
}

namespace rdz {

// What one run left behind, decoded. A program that could not start counts as one that
// wrote why to standard error and nothing to standard output.
struct TaskOutcome {
    std::optional<QString> errorText;  // none when it is not UTF-8
    std::optional<QString> outputText; // none when it is not UTF-8

    bool failed() const { return errorText && !errorText->isEmpty(); }
    // The failure text for a failed run, else standard output.
    std::optional<QString> completionText() const;
};

// One child process of the task runner, used on one thread at a time. Both pipes are
// drained while the child waits, so a chatty command never stalls on a full pipe; every
// byte is kept, whether or not a chunk handler has seen it. The command shares this
// process's standard input and ends when this process ends.
class TaskProcess {
public:
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;

    explicit TaskProcess(Task task);
    ~TaskProcess();
    TaskProcess(const TaskProcess&) = delete;
    TaskProcess& operator=(const TaskProcess&) = delete;

    // Called with each piece of output as it arrives, on the thread that waits.
    void setChunkHandlers(ChunkHandler output, ChunkHandler error);

    // Starts the command. A path that is not absolute is refused rather than searched
    // for on PATH. On failure `startError()` says why.
    bool start();
    QString startError() const { return startError_; }

    // Waits until the child ends or the deadline passes; true when it has ended.
    bool waitForEnd(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Sends SIGTERM once; the result of the signal call (0, or -1).
    int terminate();

    QByteArray output() const { return output_; }
    QByteArray error() const { return error_; }
    // The whole output so far, or the start error when the child never started.
    TaskOutcome outcome() const;

private:
    Task task_;
    std::unique_ptr<platform::ChildProcess> process_;
    ChunkHandler onOutput_, onError_;
    QByteArray output_, error_;
    QString startError_;
};

// Makes `task` the one TaskHandler::lastTask() reports.
void rememberLastTask(const Task& task);

} // namespace rdz
