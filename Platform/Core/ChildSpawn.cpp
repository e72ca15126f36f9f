#include "Platform/Core/ChildSpawn.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/prctl.h>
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
    if ((*error = readReport(report[0])) == 0)
        return pid;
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

int startDetached(const Command& command, const Ends& ends) {
    int error = 0;
    SpawnerThread::shared().run([&] { error = forkDetached(command, ends); });
    return error;
}

} // namespace platform::childspawn
