#pragma once

#include "Rudedoruz/Task.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rdz {

// Runs external commands and hands back what they wrote. A command has failed when it
// wrote text to standard error, whatever its exit status; a command that cannot be
// started (a missing program, or a path that is not absolute) fails the same way.
// Progress lines go to standard output.
class TaskHandler {
public:
    using Completion = std::function<void(const std::optional<QString>& text)>;
    using Callback = std::function<void(const QString& output, const std::optional<QString>& error)>;

    TaskHandler() = delete;

    // Returns once the command is launched. The completion runs once, on the worker
    // thread that saw the command end: with the failure text when standard error has
    // text, else with standard output (none when it is not UTF-8).
    static void createTask(const QString& command, const QStringList& arguments, bool silent,
                           Completion returnEscaping);

    // Returns at once. Waits `timeout` whole seconds on a worker, then sends SIGTERM to a
    // command that still runs; the completion runs once, on the main thread.
    static void createTask(const QString& command, const QStringList& arguments, double timeout, bool silent,
                           Completion returnEscaping);

    // Runs on the calling thread; false when standard error had text.
    static bool createTaskWithStatus(const QString& command, const QStringList& arguments);

    // Runs on the calling thread and calls `callback` once before returning.
    static void createTask(const QString& command, const QStringList& arguments, const Callback& callback);

    // The task of the latest run, or none before the first.
    static std::optional<Task> lastTask();
};

} // namespace rdz
