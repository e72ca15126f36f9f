#include "Kelvra/engine/ProcessRunner.h"

#include "Kelvra/engine/StopSignal.h"
#include "Platform/Core/PosixError.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::optional<QString> decodeStrictly(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Owns the C strings posix_spawn wants.
class CStrings {
public:
    void add(const QByteArray& text) { storage_.push_back(text); }
    char** pointers() {
        pointers_.clear();
        for (QByteArray& text : storage_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> pointers_;
};

CStrings environmentFor(const QMap<QString, QString>& overrides) {
    CStrings result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        const QString name = QString::fromLocal8Bit(line.left(line.indexOf('=')));
        if (!overrides.contains(name))
            result.add(line);
    }
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        result.add((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    return result;
}

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        // The tool starts with the usual signal dispositions, whatever this process blocks.
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // Its own process group, so a stop reaches the helpers it starts (tar's compressor).
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The child's standard input: a socket when there is input, so a tool that exits without
// reading it cannot raise SIGPIPE in this process (send() with MSG_NOSIGNAL).
struct Channels {
    Fd outputRead, outputWrite, inputParent, inputChild;
};

Channels openChannels(bool withInput, const QString& tool) {
    Channels c;
    int out[2];
    platform::checkPosix(::pipe2(out, O_CLOEXEC), tool);
    c.outputRead.fd = out[0];
    c.outputWrite.fd = out[1];
    if (withInput) {
        int pair[2];
        platform::checkPosix(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), tool);
        c.inputParent.fd = pair[0];
        c.inputChild.fd = pair[1];
    } else {
        c.inputChild.fd = platform::checkPosix(::open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
    }
    return c;
}

pid_t spawn(const QString& tool, const QStringList& arguments, const std::optional<QUrl>& workingDirectory,
            const std::optional<QMap<QString, QString>>& environment, const Channels& channels) {
    SpawnActions spawnActions;
    posix_spawn_file_actions_t* actions = &spawnActions.actions;
    posix_spawn_file_actions_adddup2(actions, channels.inputChild.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions, channels.outputWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions, channels.outputWrite.fd, STDERR_FILENO);
    const QByteArray folder =
        workingDirectory ? QFile::encodeName(workingDirectory->toLocalFile()) : QByteArray();
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(actions, folder.constData());
    const QByteArray path = QFile::encodeName(tool);
    CStrings argv;
    argv.add(path);
    for (const QString& argument : arguments)
        argv.add(argument.toLocal8Bit());
    CStrings env = environment ? environmentFor(*environment) : CStrings();
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), actions, &spawnActions.attributes,
                                    argv.pointers(), environment ? env.pointers() : environ);
    if (error != 0)
        throw platform::PosixError(error, tool);
    return pid;
}

qint32 waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Hands complete lines to the handler as they arrive; the bytes after the last line
// break wait for the next read, so a line written in pieces arrives whole.
class LineAssembler {
public:
    explicit LineAssembler(const ProcessRunner::LineHandler& handler)
        : handler_(handler) {}

    void add(const QByteArray& chunk) {
        if (!handler_)
            return;
        pending_ += chunk;
        const qsizetype end = endOfLastBreak(pending_);
        if (end == 0)
            return;
        deliver(pending_.left(end));
        pending_.remove(0, end);
    }
    void finish() {
        if (handler_)
            deliver(pending_);
        pending_.clear();
    }

private:
    void deliver(const QByteArray& lines) {
        for (const QString& line : ProcessRunner::splitLines(lines))
            handler_(line);
    }
    // Just past the last line break (one byte, NEL as C2 85, LS and PS as E2 80 A8/A9).
    static qsizetype endOfLastBreak(const QByteArray& bytes) {
        for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
            const uchar c = uchar(bytes[i]);
            if (c >= 0x0A && c <= 0x0D)
                return i + 1;
            if (c == 0x85 && i >= 1 && uchar(bytes[i - 1]) == 0xC2)
                return i + 1;
            if ((c == 0xA8 || c == 0xA9) && i >= 2 && uchar(bytes[i - 1]) == 0x80 &&
                uchar(bytes[i - 2]) == 0xE2)
                return i + 1;
        }
        return 0;
    }

    const ProcessRunner::LineHandler& handler_;
    QByteArray pending_;
};

void feedInput(Channels& c, const QByteArray& input, qsizetype& written) {
    const ssize_t put = ::send(c.inputParent.fd, input.constData() + written, size_t(input.size() - written),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0)
        written += put;
    if (put < 0 ? errno != EAGAIN : written == input.size())
        c.inputParent.reset();
}

// Whether the child has ended, leaving it to be reaped.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads the merged output until the child closes it, feeding `input` to the child as it
// accepts it; both at once, so neither side can stall on a full pipe. A requested stop
// kills the tool's whole process group; the output is then read until the tool has
// ended: a descendant that left the group (setsid) may hold it open for ever.
QByteArray drain(Channels& c, pid_t pid, QByteArray input, const ProcessRunner::LineHandler& lineHandler,
                 const StopSignal* stop, bool& stopped) {
    QByteArray output;
    LineAssembler lines(lineHandler);
    qsizetype written = 0;
    if (input.isEmpty())
        c.inputParent.reset();
    for (;;) {
        const int stopFd = stop && !stopped ? stop->descriptor() : -1;
        pollfd fds[3] = {{c.outputRead.fd, POLLIN, 0}, {stopFd, POLLIN, 0}, {c.inputParent.fd, POLLOUT, 0}};
        const int ready = ::poll(fds, 3, stopped ? 50 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0 && hasEnded(pid))
            break;
        if (fds[1].revents & POLLIN) {
            stopped = true;
            ::kill(-pid, SIGKILL);
            c.inputParent.reset();
        }
        if (c.inputParent.fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)))
            feedInput(c, input, written);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[1 << 16];
        const ssize_t got = ::read(c.outputRead.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const QByteArray chunk(buffer, got);
        output += chunk;
        lines.add(chunk);
    }
    lines.finish();
    return output;
}

} // namespace

QStringList ProcessRunner::splitLines(const QByteArray& chunk) {
    const std::optional<QString> text = decodeStrictly(chunk);
    QStringList lines;
    if (!text)
        return lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text->size(); ++i) {
        if (i == text->size() || isLineBreak(text->at(i))) {
            if (i > start)
                lines.append(text->mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

ProcessRunner::Result ProcessRunner::run(const QUrl& executable, const QStringList& arguments,
                                         const std::optional<QUrl>& workingDirectory,
                                         const std::optional<QMap<QString, QString>>& environment,
                                         const LineHandler& lineHandler,
                                         const std::optional<QByteArray>& input,
                                         const StopSignal* stop) const {
    Result result;
    if (stop && stop->isRequested()) {
        result.stopped = true;
        return result;
    }
    const QString tool = executable.toLocalFile();
    Channels channels = openChannels(input.has_value(), tool);
    const pid_t pid = spawn(tool, arguments, workingDirectory, environment, channels);
    // Only the child may hold its ends now, or the output would never reach its end.
    channels.outputWrite.reset();
    channels.inputChild.reset();
    const QByteArray output =
        drain(channels, pid, input.value_or(QByteArray()), lineHandler, stop, result.stopped);
    result.status = waitForExit(pid);
    result.output = decodeStrictly(output).value_or(QString());
    return result;
}
