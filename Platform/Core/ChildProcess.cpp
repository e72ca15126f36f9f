#include "Platform/Core/ChildProcess.h"

#include "Platform/Core/ChildSpawn.h"
#include "Platform/Core/PosixError.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// How often a stop asked through a function, or the end of a child where its end cannot
// be polled, is looked at.
constexpr int checkSliceMs = 50;

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Both ends of one channel: this process's and the child's.
struct Pair {
    int ours = -1, theirs = -1;
    ~Pair() {
        closeFd(ours);
        closeFd(theirs);
    }
};

void makePipe(Pair& pair, const QString& program) {
    int fds[2];
    checkPosix(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), program);
    pair.ours = fds[0];
    pair.theirs = fds[1];
    // Only our end reads without waiting; the child's writes as it always does.
    ::fcntl(pair.theirs, F_SETFL, 0);
}

// Standard input given as bytes is a socket, so a child that ends without reading it
// cannot raise SIGPIPE here (send() with MSG_NOSIGNAL).
void makeInput(Pair& pair, const ChildProcess::Setup& setup) {
    if (setup.input) {
        int fds[2];
        checkPosix(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), setup.program);
        pair.ours = fds[0];
        pair.theirs = fds[1];
    } else if (!setup.inheritInput) {
        pair.theirs = int(checkPosix(::open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null"));
    }
}

void makeOutputFile(Pair& pair, const QString& file) {
    pair.theirs =
        int(checkPosix(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                       file));
}

int openPidFd(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

struct ChildProcess::Events {
    short out = 0, err = 0, in = 0, stop = 0, end = 0;
};

ChildProcess::ChildProcess(Setup setup)
    : setup_(std::move(setup)) {}

ChildProcess::~ChildProcess() {
    // A child that has ended is only reaped: what it left running is not ours to end.
    if (isRunning() && !hasEnded())
        stop();
    else if (isRunning())
        reap();
    closeAll();
}

void ChildProcess::setHandlers(ChunkHandler output, ChunkHandler errors) {
    out_.handler = std::move(output);
    err_.handler = std::move(errors);
}

void ChildProcess::start() {
    Pair input, output, errors;
    makeInput(input, setup_);
    if (setup_.outputFile.isEmpty())
        makePipe(output, setup_.program);
    else
        makeOutputFile(output, setup_.outputFile);
    if (!setup_.mergeErrors)
        makePipe(errors, setup_.program);
    const childspawn::Command command(setup_.program, setup_.arguments, setup_.workingDirectory,
                                      setup_.environment);
    childspawn::Ends ends;
    ends.fds[0] = input.theirs;
    ends.fds[1] = output.theirs;
    ends.fds[2] = setup_.mergeErrors ? output.theirs : errors.theirs;
    int error = 0;
    pid_ = childspawn::startTied(command, ends, &error);
    if (pid_ < 0)
        throw PosixError(error, setup_.program);
    pidFd_ = openPidFd(pid_);
    std::swap(inputFd_, input.ours);
    std::swap(out_.fd, output.ours);
    std::swap(err_.fd, errors.ours);
    if (inputFd_ >= 0 && setup_.input->isEmpty())
        closeFd(inputFd_);
    quiet_.start();
}

bool ChildProcess::startDetached(const Setup& setup) {
    try {
        Pair input, output;
        makeInput(input, Setup{.program = setup.program});
        output.theirs = int(checkPosix(::open("/dev/null", O_WRONLY | O_CLOEXEC), "/dev/null"));
        const childspawn::Command command(setup.program, setup.arguments, setup.workingDirectory,
                                          setup.environment);
        childspawn::Ends ends;
        ends.fds[0] = input.theirs;
        ends.fds[1] = output.theirs;
        return childspawn::startDetached(command, ends) == 0;
    } catch (const PosixError&) {
        return false;
    }
}

ChildProcess::Wait ChildProcess::waitForEnd() {
    return waitForEnd(Watch{});
}

ChildProcess::Wait ChildProcess::waitForEnd(const Watch& watch) {
    if (!isRunning())
        return Wait::Ended;
    // Quiet counts while this process waits, not while the caller was busy elsewhere.
    quiet_.restart();
    for (;;) {
        if (noteEnd() && ((out_.fd < 0 && err_.fd < 0) || endGrace_.hasExpired())) {
            closeAll();
            reap();
            return Wait::Ended;
        }
        if (const std::optional<Wait> ended = ended_ ? std::nullopt : watchEnded(watch))
            return *ended;
        const Events events = pollOnce(sliceFor(watch), ended_ ? -1 : watch.stopDescriptor);
        if (events.stop)
            return Wait::StopRequested;
        service(events, true);
    }
}

qint64 ChildProcess::readOutput(char* buffer, qint64 max, const Watch& watch, Wait* why) {
    quiet_.restart();
    for (;;) {
        // What writes on after the grace is a program the child left, not the child.
        if (out_.fd >= 0 && ended_ && endGrace_.hasExpired())
            closeFd(out_.fd);
        if (out_.fd < 0)
            return 0;
        // A stop is seen while the output flows; a stall or the deadline only when it does not.
        if (watch.stopRequested && watch.stopRequested())
            return *why = Wait::StopRequested, -1;
        const ssize_t got = ::read(out_.fd, buffer, size_t(max));
        if (got > 0)
            return got;
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            closeFd(out_.fd);
            return 0;
        }
        if (noteEnd() && endGrace_.hasExpired())
            continue;
        if (const std::optional<Wait> ended = ended_ ? std::nullopt : watchEnded(watch))
            return *why = *ended, -1;
        const Events events = pollOnce(sliceFor(watch), ended_ ? -1 : watch.stopDescriptor);
        if (events.stop)
            return *why = Wait::StopRequested, -1;
        service(events, false);
    }
}

void ChildProcess::stop(int graceMs) {
    if (!isRunning())
        return;
    stopped_ = true;
    closeFd(inputFd_);
    ::kill(-pid_, SIGTERM);
    const QDeadlineTimer grace(graceMs);
    // A descendant that left the group may hold the output open for ever: the child's own
    // end is what is waited for.
    while (!hasEnded() && !grace.hasExpired())
        service(pollOnce(int(qMin<qint64>(grace.remainingTime(), checkSliceMs)), -1), true);
    // The child's pid is not reaped yet, so the group's number still names this group.
    ::kill(-pid_, SIGKILL);
    reap();
    closeAll();
}

int ChildProcess::sendSignal(int signal) {
    return isRunning() ? ::kill(pid_, signal) : -1;
}

bool ChildProcess::exitedNormally() const {
    return reaped_ && !reapFailed_ && WIFEXITED(status_);
}

int ChildProcess::exitStatus() const {
    if (!reaped_ || reapFailed_)
        return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : WIFSIGNALED(status_) ? WTERMSIG(status_) : -1;
}

ChildProcess::Events ChildProcess::pollOnce(int timeoutMs, int stopDescriptor) {
    const bool feeding = inputFd_ >= 0;
    // Once seen, the end would wake every poll: only the output is waited for then.
    const int endFd = ended_ ? -1 : pidFd_;
    pollfd fds[5] = {{out_.fd, POLLIN, 0},
                     {err_.fd, POLLIN, 0},
                     {feeding ? inputFd_ : -1, POLLOUT, 0},
                     {stopDescriptor, POLLIN, 0},
                     {endFd, POLLIN, 0}};
    if (::poll(fds, 5, timeoutMs) <= 0)
        return {};
    return {fds[0].revents, fds[1].revents, fds[2].revents, fds[3].revents, fds[4].revents};
}

void ChildProcess::service(const Events& events, bool readOutputChannel) {
    if (events.in)
        feedInput();
    if (events.err)
        drainChannel(err_);
    if (events.out && readOutputChannel)
        drainChannel(out_);
}

void ChildProcess::drainChannel(Channel& channel) {
    char buffer[1 << 16];
    const ssize_t got = ::read(channel.fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        closeFd(channel.fd);
        return;
    }
    quiet_.restart();
    const QByteArray chunk(buffer, got);
    if (channel.handler)
        channel.handler(chunk);
    else
        channel.kept += chunk;
}

void ChildProcess::feedInput() {
    const QByteArray& input = *setup_.input;
    const ssize_t put = ::send(inputFd_, input.constData() + inputWritten_, size_t(input.size() - inputWritten_),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0)
        inputWritten_ += put;
    if (put < 0 ? (errno != EAGAIN && errno != EINTR) : inputWritten_ == input.size())
        closeFd(inputFd_);
}

std::optional<ChildProcess::Wait> ChildProcess::watchEnded(const Watch& watch) const {
    if (watch.stopRequested && watch.stopRequested())
        return Wait::StopRequested;
    if (watch.quietLimitMs > 0 && quiet_.elapsed() > watch.quietLimitMs)
        return Wait::Stalled;
    if (watch.deadline.hasExpired())
        return Wait::TimedOut;
    return std::nullopt;
}

int ChildProcess::sliceFor(const Watch& watch) const {
    if (ended_)
        return int(qMax<qint64>(0, endGrace_.remainingTime()));
    qint64 slice = watch.deadline.isForever() ? -1 : watch.deadline.remainingTime();
    const auto shorten = [&slice](qint64 bound) { slice = slice < 0 ? bound : qMin(slice, bound); };
    if (watch.quietLimitMs > 0)
        shorten(qMax<qint64>(0, watch.quietLimitMs - quiet_.elapsed()) + 1);
    if (watch.stopRequested || pidFd_ < 0)
        shorten(checkSliceMs);
    return int(qMin<qint64>(slice, 1 << 30));
}

// Whether the child has ended, leaving it to be reaped. A child that is no longer ours
// to wait for (reaped elsewhere) has ended too: its end will never show otherwise.
bool ChildProcess::hasEnded() const {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_;
}

// Whether the child has ended; when first seen, its output gets its grace and its input
// is no longer fed.
bool ChildProcess::noteEnd() {
    if (!ended_ && hasEnded()) {
        ended_ = true;
        endGrace_ = QDeadlineTimer(drainGraceMs);
        closeFd(inputFd_);
    }
    return ended_;
}

void ChildProcess::reap() {
    // The group is let go while the child's pid still holds its number.
    childspawn::releaseTied(pid_);
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    reapFailed_ = reaped != pid_;
    status_ = status;
    closeFd(pidFd_);
}

void ChildProcess::closeAll() {
    closeFd(inputFd_);
    closeFd(out_.fd);
    closeFd(err_.fd);
    closeFd(pidFd_);
}

} // namespace platform
