/*
 * Runs one command as a child process, collects its two output streams and keeps the shared Task
 * record up to date. Chunk handlers are to be set before start(), then waitForEnd() lets the
 * output in, and outcome() decodes what has been gathered. A start that fails leaves its reason in
 * startError_, which outcome() then reports in place of the streams.
 */
#include "Rudedoruz/TaskProcess.h"

#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/PosixError.h"
#include "Rudedoruz/TaskText.h"

#include <QDir>
#include <csignal>

namespace rdz {

namespace {
// How long a child that was sent SIGTERM gets to end before it is taken down with the
// object that started it.
constexpr int terminationGraceMs = 3000;
} // namespace

TaskProcess::TaskProcess(Task task)
    : task_(std::move(task)) {}

// A child still running gets up to 3000 ms to end. The record is marked as ended, without a
// status, only after the process object is gone, so readers don't see a finished task too early.
TaskProcess::~TaskProcess() {
    if (process_ && process_->isRunning())
        process_->waitForEnd({.deadline = QDeadlineTimer(terminationGraceMs)});
    // A child that is still there is stopped with its process object.
    process_.reset();
    if (task_.isRunning())
        task_.markEnded(std::nullopt);
}

void TaskProcess::setChunkHandlers(ChunkHandler output, ChunkHandler error) {
    onOutput_ = std::move(output);
    onError_ = std::move(error);
}

bool TaskProcess::start() {
    const QString command = task_.launchPath();
    if (!QDir::isAbsolutePath(command)) {
        startError_ = QStringLiteral("Cannot start %1: not an absolute path").arg(command);
        return false;
    }
    process_ = std::make_unique<platform::ChildProcess>(
        platform::ChildProcess::Setup{.program = command, .arguments = task_.arguments(), .inheritInput = true});
    // The handlers capture `this`, which stays valid because the class cannot be copied or moved.
    // Each chunk is stored before it is passed on, so outcome() doesn't depend on a handler being
    // set.
    process_->setHandlers(
        [this](const QByteArray& chunk) {
            output_ += chunk;
            if (onOutput_)
                onOutput_(chunk);
        },
        [this](const QByteArray& chunk) {
            error_ += chunk;
            if (onError_)
                onError_(chunk);
        });
    try {
        process_->start();
    } catch (const platform::PosixError& error) {
        startError_ = QStringLiteral("Cannot start %1: %2").arg(command, error.localizedDescription());
        return false;
    }
    task_.markLaunched(process_->processId());
    return true;
}

bool TaskProcess::waitForEnd(QDeadlineTimer deadline) {
    // Without a process object there is nothing to wait for, as after a refused relative path.
    if (!process_)
        return true;
    if (process_->waitForEnd({.deadline = deadline}) != platform::ChildProcess::Wait::Ended)
        return false;
    // The check keeps the first recorded status when the wait is repeated after the end.
    if (task_.isRunning())
        task_.markEnded(process_->exitedNormally() ? std::optional<int>(process_->exitStatus()) : std::nullopt);
    return true;
}

int TaskProcess::terminate() {
    return process_ ? process_->sendSignal(SIGTERM) : -1;
}

std::optional<QString> TaskOutcome::completionText() const {
    return failed() ? std::optional<QString>(tasktext::failureText(*errorText, outputText)) : outputText;
}

TaskOutcome TaskProcess::outcome() const {
    if (!startError_.isEmpty())
        return {startError_, std::nullopt};
    return {tasktext::decode(error_), tasktext::decode(output_)};
}

} // namespace rdz
