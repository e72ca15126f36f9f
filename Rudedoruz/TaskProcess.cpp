#include "Rudedoruz/TaskProcess.h"

#include "Rudedoruz/TaskText.h"

#include <QDir>
#include <QProcess>
#include <climits>
#include <csignal>
#include <sys/types.h>

namespace rdz {

namespace {
// How long a child that was sent SIGTERM gets to end before the process object,
// which may not outlive its thread's run, takes it down.
constexpr int terminationGraceMs = 3000;
} // namespace

TaskProcess::TaskProcess(Task task)
    : task_(std::move(task))
    , process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(), [this] { drain(); });
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(), [this] { drain(); });
}

TaskProcess::~TaskProcess() {
    if (process_->state() != QProcess::NotRunning)
        process_->waitForFinished(terminationGraceMs);
    // QProcess kills and reaps a child that is still there.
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
    process_->setProgram(command);
    process_->setArguments(task_.arguments());
    process_->start();
    if (!process_->waitForStarted(-1)) {
        startError_ = QStringLiteral("Cannot start %1: %2").arg(command, process_->errorString());
        return false;
    }
    task_.markLaunched(process_->processId());
    return true;
}

bool TaskProcess::waitForEnd(QDeadlineTimer deadline) {
    while (process_->state() != QProcess::NotRunning) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            break;
        process_->waitForFinished(remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX)));
    }
    drain();
    if (process_->state() != QProcess::NotRunning)
        return false;
    const bool normal = process_->exitStatus() == QProcess::NormalExit;
    task_.markEnded(normal ? std::optional<int>(process_->exitCode()) : std::nullopt);
    return true;
}

int TaskProcess::terminate() {
    // A pid of 0 would signal our own process group.
    const qint64 pid = process_->processId();
    return pid > 0 ? ::kill(pid_t(pid), SIGTERM) : -1;
}

std::optional<QString> TaskOutcome::completionText() const {
    return failed() ? std::optional<QString>(tasktext::failureText(*errorText, outputText)) : outputText;
}

TaskOutcome TaskProcess::outcome() const {
    if (!startError_.isEmpty())
        return {startError_, std::nullopt};
    return {tasktext::decode(error_), tasktext::decode(output_)};
}

void TaskProcess::drain() {
    const QByteArray out = process_->readAllStandardOutput();
    if (!out.isEmpty()) {
        output_ += out;
        if (onOutput_)
            onOutput_(out);
    }
    const QByteArray err = process_->readAllStandardError();
    if (!err.isEmpty()) {
        error_ += err;
        if (onError_)
            onError_(err);
    }
}

} // namespace rdz
