/*
 * Runs external commands on a worker or on the calling thread and reports the result through a
 * completion, a bool or a callback. A command is recorded as the latest task, then a TaskProcess
 * is taken through runToEnd() and its outcome is read. The latest task lives in one slot behind a
 * mutex, because callers on different threads may replace or read it.
 */
#include "Rudedoruz/TaskHandler.h"

#include "Platform/Core/Dispatch.h"
#include "Rudedoruz/TaskProcess.h"
#include "Rudedoruz/TaskText.h"

#include <cmath>
#include <future>
#include <mutex>

namespace rdz {

namespace {

std::mutex& lastTaskMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Task>& lastTaskSlot() {
    static std::optional<Task> slot;
    return slot;
}

// The task is recorded before it starts, so lastTask() may return one with pid 0. Its copy shares
// the state and shows the later progress.
Task remember(const QString& command, const QStringList& arguments) {
    Task task(command, arguments);
    rememberLastTask(task);
    return task;
}

void printUnless(bool silent, const QString& line) {
    if (!silent)
        tasktext::print(line);
}

QString label(const Task& task) {
    return tasktext::label(task.launchPath(), task.arguments());
}

QString failureLine(const Task& task, const QString& text) {
    return tasktext::failureLine(task.launchPath(), task.arguments(), text);
}

// The promise is fulfilled even when the start failed, since the caller of the asynchronous
// createTask() would otherwise wait forever. It comes before the wait for the end, so that caller
// is released while the command still runs.
void runToEnd(TaskProcess& process, std::promise<void>* launched = nullptr) {
    const bool started = process.start();
    if (launched)
        launched->set_value();
    if (started)
        process.waitForEnd();
}

void runAsync(const Task& task, bool silent, const TaskHandler::Completion& completion,
              std::promise<void>& launched) {
    TaskProcess process(task);
    runToEnd(process, &launched);
    const TaskOutcome outcome = process.outcome();
    // failed() implies that errorText holds a value, so it can be dereferenced. A failure is
    // printed even for a silent task.
    if (outcome.failed())
        tasktext::print(failureLine(task, *outcome.errorText) + QLatin1Char(' ') +
                        outcome.outputText.value_or(QStringLiteral("No standard output..")));
    else
        printUnless(silent, label(task) + QStringLiteral(" was executed"));
    if (completion)
        completion(outcome.completionText());
}

} // namespace

void TaskHandler::createTask(const QString& command, const QStringList& arguments, bool silent,
                             Completion returnEscaping) {
    const Task task = remember(command, arguments);
    printUnless(silent, label(task) + QStringLiteral(" was scheduled."));
    // Shared ownership keeps the promise alive for the worker: the caller may wake and return
    // while set_value() is still finishing.
    auto launched = std::make_shared<std::promise<void>>();
    std::future<void> isLaunched = launched->get_future();
    platform::dispatch::global([task, silent, completion = std::move(returnEscaping), launched] {
        runAsync(task, silent, completion, *launched);
    });
    isLaunched.wait();
}

bool TaskHandler::createTaskWithStatus(const QString& command, const QStringList& arguments) {
    TaskProcess process(remember(command, arguments));
    runToEnd(process);
    const TaskOutcome outcome = process.outcome();
    if (!outcome.failed())
        return true;
    tasktext::print(QStringLiteral("Task failed with: ") + *outcome.completionText());
    return false;
}

void TaskHandler::createTask(const QString& command, const QStringList& arguments, const Callback& callback) {
    TaskProcess process(remember(command, arguments));
    runToEnd(process);
    if (!callback)
        return;
    // Checked first because the outcome of a failed start has no output text, and the branch below
    // would replace the reason with "No output".
    if (!process.startError().isEmpty()) {
        callback(QString(), process.startError());
        return;
    }
    const TaskOutcome outcome = process.outcome();
    // One undecodable stream hides both: valid output "ok" beside an error stream that is not
    // UTF-8 still reports "No output" twice.
    if (!outcome.outputText || !outcome.errorText)
        callback(QStringLiteral("No output"), QStringLiteral("No output"));
    else if (outcome.errorText->isEmpty())
        callback(*outcome.outputText, std::nullopt);
    else
        callback(*outcome.outputText, *outcome.errorText);
}

void rememberLastTask(const Task& task) {
    std::lock_guard guard(lastTaskMutex());
    lastTaskSlot() = task;
}

std::optional<Task> TaskHandler::lastTask() {
    std::lock_guard guard(lastTaskMutex());
    return lastTaskSlot();
}

} // namespace rdz
