// The timed run of TaskHandler: the command runs on a worker for at most a number of
// whole seconds, its output is logged chunk by chunk, and the result reaches the main
// thread. The worker never blocks on the main thread, so a caller there cannot deadlock.

#include "Platform/Core/Dispatch.h"
#include "Rudedoruz/TaskHandler.h"
#include "Rudedoruz/TaskProcess.h"
#include "Rudedoruz/TaskText.h"

#include <cmath>
#include <mutex>

namespace rdz {

namespace {

// Beyond this the wait is as good as unbounded.
constexpr double foreverSeconds = 1e9;
// Time-outs must fit a signed 64-bit count of seconds.
constexpr double largestTimeout = 9.2e18;

bool isValidTimeout(double timeout) {
    return std::isfinite(timeout) && std::fabs(timeout) < largestTimeout;
}

// The fraction is dropped: 2.9 s waits 2 s, and below 1 s there is no wait at all.
QDeadlineTimer deadlineFor(double timeout) {
    const double whole = std::trunc(timeout);
    if (whole < 1)
        return QDeadlineTimer(0);
    if (whole > foreverSeconds)
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(qint64(whole) * 1000);
}

class TimedRun {
public:
    TimedRun(const QString& command, const QStringList& arguments, bool silent,
             TaskHandler::Completion completion)
        : command_(command)
        , arguments_(arguments)
        , silent_(silent)
        , completion_(std::move(completion)) {}

    void run(double timeout);

private:
    QString label() const { return tasktext::label(command_, arguments_); }
    void print(const QString& line) const {
        if (!silent_)
            tasktext::print(line);
    }
    void deliver(const std::optional<QString>& text) const {
        platform::dispatch::main(nullptr, [completion = completion_, text] {
            if (completion)
                completion(text);
        });
    }
    void logChunks(TaskProcess& process) const;
    void finish(TaskProcess& process, bool ended) const;

    QString command_;
    QStringList arguments_;
    bool silent_;
    TaskHandler::Completion completion_;
};

void TimedRun::logChunks(TaskProcess& process) const {
    process.setChunkHandlers(
        [this](const QByteArray& chunk) {
            if (const auto text = tasktext::decode(chunk))
                print(QStringLiteral("Task ") + command_ + QStringLiteral(" - ") + *text);
        },
        [this](const QByteArray& chunk) {
            if (const auto text = tasktext::decode(chunk))
                tasktext::print(tasktext::failureLine(command_, arguments_, *text));
        });
}

void TimedRun::run(double timeout) {
    if (!isValidTimeout(timeout)) {
        const QString error = QStringLiteral("Invalid timeout: %1").arg(timeout);
        tasktext::print(tasktext::failureLine(command_, arguments_, error));
        deliver(tasktext::failureText(error, std::nullopt));
        return;
    }
    Task task(command_, arguments_);
    TaskProcess process(task);
    logChunks(process);
    print(label() + QStringLiteral(" was scheduled with timeout ") + tasktext::seconds(timeout) +
          QLatin1Char('.'));
    rememberLastTask(task);
    if (!process.start()) {
        tasktext::print(tasktext::failureLine(command_, arguments_, process.startError()));
        deliver(process.outcome().completionText());
        return;
    }
    const bool ended = process.waitForEnd(deadlineFor(timeout));
    print(label() + QStringLiteral(" wait output: ") +
          (ended ? QStringLiteral("success") : QStringLiteral("timedOut")));
    // The wait's outcome is only logged: the child may have ended since.
    finish(process, ended || process.waitForEnd(QDeadlineTimer(0)));
}

void TimedRun::finish(TaskProcess& process, bool ended) const {
    if (!ended) {
        const QString killed =
            label() + QStringLiteral(" was killed: ") + QString::number(process.terminate());
        print(killed);
        deliver(killed);
        return;
    }
    // Every chunk was kept, so the verdict sees the whole output.
    const TaskOutcome outcome = process.outcome();
    if (!outcome.failed())
        print(label() + QStringLiteral(" was executed"));
    deliver(outcome.completionText());
}

} // namespace

void TaskHandler::createTask(const QString& command, const QStringList& arguments, double timeout,
                             bool silent, Completion returnEscaping) {
    auto run = std::make_shared<TimedRun>(command, arguments, silent, std::move(returnEscaping));
    platform::dispatch::global([run, timeout] { run->run(timeout); });
}

} // namespace rdz
