#include "Platform/Core/ChildSpawn.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::childspawn {

Command::Command(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                 const std::optional<QMap<QString, QString>>& environment)
    : path_(QFile::encodeName(program))
    , folder_(QFile::encodeName(workingDirectory)) {
    argv_.push_back(path_);
    for (const QString& argument : arguments)
        argv_.push_back(argument.toLocal8Bit());
    for (QByteArray& argument : argv_)
        argvPointers_.push_back(argument.data());
    argvPointers_.push_back(nullptr);
    if (!environment)
        return;
    ownEnvironment_ = true;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        if (!environment->contains(QString::fromLocal8Bit(line.left(line.indexOf('=')))))
            env_.push_back(line);
    }
    for (auto it = environment->begin(); it != environment->end(); ++it)
        env_.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    for (QByteArray& line : env_)
        envPointers_.push_back(line.data());
    envPointers_.push_back(nullptr);
}

char* const* Command::envp() const {
    return ownEnvironment_ ? envPointers_.data() : environ;
}

namespace {

// The thread every tied child is forked from. It blocks every signal, so no handler of
// this process can run in a new child before the child has reset them.
class SpawnerThread {
public:
    static SpawnerThread& shared() {
        // Never freed: the thread waits on it until the process ends.
        static auto* spawner = new SpawnerThread;
        return *spawner;
    }
    void run(const std::function<void()>& job) {
        std::packaged_task<void()> task(job);
        std::future<void> done = task.get_future();
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        done.get();
    }

private:
    SpawnerThread() { std::thread([this] { loop(); }).detach(); }
    void loop() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            std::packaged_task<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> jobs_;
};

// From here to the program's start only system calls: the child is a copy of a process
// with many threads, whose locks may be held by threads that are not in the copy.
[[noreturn]] void fail(int report) {
    const int error = errno;
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void becomeProgram(const Command& command, Ends ends, int report) {
    resetSignals();
    // Out of the way of 0, 1 and 2 first, so placing one end never closes another.
    for (int& fd : ends.fds)
        if (fd >= 0 && fd <= 2 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0)
            fail(report);
    for (int slot = 0; slot < 3; ++slot)
        if (ends.fds[slot] >= 0 && ::dup2(ends.fds[slot], slot) < 0)
            fail(report);
    if (command.folder() && ::chdir(command.folder()) != 0)
        fail(report);
    ::execve(command.path(), command.argv(), command.envp());
    fail(report);
}

// 0 when the program started, else the errno the child reported.
int readReport(int report) {
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report);
    return got == sizeof error ? error : 0;
}

// What the keeper is told: a group to end with this process, or one to let go.
struct KeeperMessage {
    std::int32_t watch = 0;
    std::int32_t group = 0;
};
constexpr std::size_t keptGroupsMax = 4096;

// The keeper: a copy of this process that only makes system calls. It reads the groups
// to end until this process's end of the socket closes (this process has ended, however),
// then kills what is left of each.
[[noreturn]] void keepGroups(int socket) {
    int channel = ::fcntl(socket, F_DUPFD, 3);
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int slot = 0; slot < 3 && nothing >= 0; ++slot)
        ::dup2(nothing, slot);
    if (channel < 0 || ::dup2(channel, 3) < 0)
        ::_exit(1);
    channel = 3;
    // Nothing of this process stays open here: a pipe held would never reach its end.
    ::close_range(4, ~0U, 0);
    // Out of this process's group: what ends the group (a terminal's Ctrl+C, a session's
    // end) must not end the keeper first. Its signals stay blocked as the spawner's are.
    ::setpgid(0, 0);
    pid_t groups[keptGroupsMax];
    std::size_t count = 0;
    KeeperMessage message;
    for (;;) {
        const ssize_t got = ::recv(channel, &message, sizeof message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof message))
            break;
        if (message.watch && count < keptGroupsMax)
            groups[count++] = pid_t(message.group);
        for (std::size_t i = 0; !message.watch && i < count; ++i)
            if (groups[i] == pid_t(message.group)) {
                groups[i] = groups[--count];
                break;
            }
    }
    for (std::size_t i = 0; i < count; ++i)
        ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

// The tied children's groups, as told to the keeper. The keeper is started with the first
// tied child, from the spawner thread; a keeper that has gone is started again.
class GroupKeeper {
public:
    static GroupKeeper& shared() {
        // Never freed: children are reaped until the process ends.
        static auto* keeper = new GroupKeeper;
        return *keeper;
    }
    // On the spawner thread, right after the fork: the group exists, the program not yet.
    void watch(pid_t group) {
        std::lock_guard guard(mutex_);
        if (socket_ < 0)
            start();
        tell({1, std::int32_t(group)});
    }
    void release(pid_t group) {
        std::lock_guard guard(mutex_);
        tell({0, std::int32_t(group)});
    }

private:
    void start() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0)
            keepGroups(fds[1]);
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        socket_ = fds[0];
        keeper_ = pid;
    }
    void tell(const KeeperMessage& message) {
        if (socket_ < 0)
            return;
        ssize_t sent = 0;
        while ((sent = ::send(socket_, &message, sizeof message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (sent >= 0 || (errno != EPIPE && errno != ECONNRESET))
            return;
        // The keeper has gone: it is started again with the next child.
        ::close(socket_);
        socket_ = -1;
        ::waitpid(keeper_, nullptr, WNOHANG);
    }

    std::mutex mutex_;
    int socket_ = -1;
    pid_t keeper_ = -1;
};

pid_t forkTied(const Command& command, const Ends& ends, int* error) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return *error = errno, -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the tie was made.
        if (::getppid() != parent)
            ::_exit(127);
        becomeProgram(command, ends, report[1]);
    }
    ::close(report[1]);
    if (pid < 0) {
        *error = errno;
        ::close(report[0]);
        return -1;
    }
    // Also here, so the group exists before the first signal sent to it.
    ::setpgid(pid, pid);
    GroupKeeper::shared().watch(pid);
    if ((*error = readReport(report[0])) == 0)
        return pid;
    GroupKeeper::shared().release(pid);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

int forkDetached(const Command& command, const Ends& ends) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::setsid();
        // The program is a grandchild: init reaps it, this process never has to.
        const pid_t program = ::fork();
        if (program != 0)
            ::_exit(program < 0 ? 1 : 0);
        becomeProgram(command, ends, report[1]);
    }
    ::close(report[1]);
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        return error;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int error = readReport(report[0]);
    if (error == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return ECHILD;
    return error;
}

} // namespace

pid_t startTied(const Command& command, const Ends& ends, int* error) {
    pid_t pid = -1;
    SpawnerThread::shared().run([&] { pid = forkTied(command, ends, error); });
    return pid;
}

void releaseTied(pid_t pid) {
    GroupKeeper::shared().release(pid);
}

int startDetached(const Command& command, const Ends& ends) {
    int error = 0;
    SpawnerThread::shared().run([&] { error = forkDetached(command, ends); });
    return error;
}

} // namespace platform::childspawn
