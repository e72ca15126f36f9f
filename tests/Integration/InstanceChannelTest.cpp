#include "Platform/Integration/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::InstanceChannel;
using platform::InstanceRequest;

QString socketIn(const QString& name) {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
}

// Runs a blocking send on a thread of its own while this thread serves the channel.
InstanceChannel::SendResult sendWhileServing(const QString& socket, const InstanceRequest& request) {
    std::atomic<int> result{-1};
    std::thread sender([&] { result = int(InstanceChannel::send(socket, request, 10000)); });
    const bool done = testsupport::waitUntil([&] { return result >= 0; }, 15000);
    sender.join();
    return done ? InstanceChannel::SendResult(result.load()) : InstanceChannel::SendResult::Refused;
}

TEST(InstanceChannel, TwoLaunchesAtOnceLeaveOneInstanceThatGetsBothRequests) {
    const QString socket = socketIn(QStringLiteral("probe"));
    const QString root = testsupport::sandboxRoot();
    QDir().mkpath(root + QStringLiteral("/first"));
    QDir().mkpath(root + QStringLiteral("/second"));
    QProcess first;
    QProcess second;
    first.setWorkingDirectory(root + QStringLiteral("/first"));
    second.setWorkingDirectory(root + QStringLiteral("/second"));
    first.start(QStringLiteral(INSTANCE_PROBE), {socket, QStringLiteral("2"), QStringLiteral("a.zip")});
    second.start(QStringLiteral(INSTANCE_PROBE),
                 {socket, QStringLiteral("2"), QStringLiteral("ordane://Compress?format=7z&path=/x%20y")});
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);

    const QString firstOut = QString::fromUtf8(first.readAllStandardOutput());
    const QString secondOut = QString::fromUtf8(second.readAllStandardOutput());
    const bool firstIsPrimary = firstOut.contains(QStringLiteral("primary"));
    const QString primaryOut = firstIsPrimary ? firstOut : secondOut;
    const QString forwardedOut = firstIsPrimary ? secondOut : firstOut;
    EXPECT_TRUE(primaryOut.contains(QStringLiteral("primary"))) << qPrintable(primaryOut);
    EXPECT_EQ(forwardedOut.trimmed(), QStringLiteral("forwarded"));
    EXPECT_TRUE(primaryOut.contains(QStringLiteral("request ") + root + QStringLiteral("/first/a.zip\n")))
        << qPrintable(primaryOut);
    // The URL arrives exactly as typed, upper case and escapes included.
    EXPECT_TRUE(primaryOut.contains(QStringLiteral("request ordane://Compress?format=7z&path=/x%20y\n")))
        << qPrintable(primaryOut);
}

// A handler may hold the main thread (a modal folder panel) for longer than a sender
// waits: the sender hears back on receipt, before the handler runs.
TEST(InstanceChannel, AcknowledgesOnReceiptAndHandlesOnTheNextTurn) {
    const QString socket = socketIn(QStringLiteral("ack"));
    InstanceChannel channel(socket);
    std::atomic<int> sendResult{-1};
    bool answeredBeforeHandler = false;
    InstanceRequest received;
    QStringList order;
    channel.setReceiver([&](InstanceRequest& request) {
        order.append(QStringLiteral("receipt"));
        request.takenFiles.insert(QStringLiteral("/data/a.pextorcommand"), QByteArrayLiteral("taken"));
    });
    ASSERT_TRUE(channel.listen([&](const InstanceRequest& request) {
        order.append(QStringLiteral("handler"));
        received = request;
        // Longer than the sender's whole wait.
        answeredBeforeHandler = testsupport::waitUntil([&] { return sendResult >= 0; }, 5000);
    }));
    InstanceRequest request;
    request.arguments = {QStringLiteral("/data/a.rar")};
    request.activationToken = QByteArrayLiteral("startup-1");
    std::thread sender([&] { sendResult = int(InstanceChannel::send(socket, request, 1500)); });
    const bool handled = testsupport::waitUntil([&] { return order.contains(QStringLiteral("handler")); }, 15000);
    sender.join();
    ASSERT_TRUE(handled);
    EXPECT_TRUE(answeredBeforeHandler);
    EXPECT_EQ(InstanceChannel::SendResult(sendResult.load()), InstanceChannel::SendResult::Acknowledged);
    EXPECT_EQ(order, (QStringList{QStringLiteral("receipt"), QStringLiteral("handler")}));
    EXPECT_EQ(received.arguments, request.arguments);
    EXPECT_EQ(received.activationToken, request.activationToken);
    EXPECT_EQ(received.takenFiles.value(QStringLiteral("/data/a.pextorcommand")), QByteArrayLiteral("taken"));
}

// The slow handler in a real instance: the second launch is answered in time, leaves with
// 0 and never becomes an instance of its own.
TEST(InstanceChannel, ASlowHandlerKeepsOneInstance) {
    const QString socket = socketIn(QStringLiteral("slow"));
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROBE_HANDLER_MS"), QStringLiteral("3000"));
    environment.insert(QStringLiteral("PROBE_CLAIM_MS"), QStringLiteral("1500"));
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(INSTANCE_PROBE), {socket, QStringLiteral("3"), QStringLiteral("/data/own.zip")});
    ASSERT_TRUE(first.waitForReadyRead(15000));
    ASSERT_EQ(first.readLine().trimmed(), QByteArray("request /data/own.zip"));
    for (const QString& archive : {QStringLiteral("/data/b.zip"), QStringLiteral("/data/c.zip")}) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(INSTANCE_PROBE), {socket, QStringLiteral("1"), archive});
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(second.readAllStandardOutput().trimmed(), QByteArray("forwarded"));
    }
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.readAllStandardOutput(), QByteArray("primary\nrequest /data/b.zip\nrequest /data/c.zip\n"));
}

// Peers that connect and say nothing neither exhaust the instance's descriptors nor, when
// an accept does fail, end its listening: the next launch is still handed over.
struct IdleCase {
    const char* name;
    int descriptorLimit;
};

class IdleConnectionsTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleConnectionsTest, ALaunchAfterThemIsForwarded) {
    const QString socket = socketIn(QStringLiteral("idle"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROBE_FD_LIMIT"), QString::number(GetParam().descriptorLimit));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(INSTANCE_PROBE), {socket, QStringLiteral("2"), QStringLiteral("/data/own.zip")});
    ASSERT_TRUE(first.waitForReadyRead(15000));

    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    std::vector<int> idle;
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        // A full backlog refuses for a moment; the peer is idle either way.
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    QProcess second;
    second.start(QStringLiteral(INSTANCE_PROBE), {socket, QStringLiteral("1"), QStringLiteral("/data/later.zip")});
    const bool ended = second.waitForFinished(30000);
    for (int fd : idle)
        ::close(fd);
    ASSERT_TRUE(ended);
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), QByteArray("forwarded"));
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(first.readAllStandardOutput().contains("request /data/later.zip\n"));
}

INSTANTIATE_TEST_SUITE_P(Limits, IdleConnectionsTest,
                         ::testing::Values(IdleCase{"DesktopLimit", 1024},
                                           // So low that accepting fails for want of descriptors.
                                           IdleCase{"ExhaustedLimit", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the lines a process prints until `line` comes; false when it does not in time.
bool waitForLine(QProcess& process, const QByteArray& line, int milliseconds = 15000) {
    return testsupport::waitUntil(
        [&] {
            while (process.canReadLine())
                if (process.readLine().trimmed() == line)
                    return true;
            return false;
        },
        milliseconds);
}

// An instance out of descriptors turns a peer away at once instead of leaving it unheard,
// keeps its socket, and a launch made meanwhile keeps trying until it is handed over rather
// than becoming an instance of its own.
TEST(InstanceChannel, AnInstanceOutOfDescriptorsKeepsItsSocketAndLaterLaunchesWait) {
    const QString socket = socketIn(QStringLiteral("accept"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROBE_FD_LIMIT"), QStringLiteral("256"));
    environment.insert(QStringLiteral("PROBE_EXHAUST_FDS"), QStringLiteral("3000"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(INSTANCE_PROBE),
                {socket, QStringLiteral("2"), QStringLiteral("/data/own.zip")});
    ASSERT_TRUE(waitForLine(first, "exhausted")) << first.readAllStandardError().toStdString();

    // A peer the instance cannot keep: it hears the end of the connection, not silence.
    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pollfd ended{peer, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 2000), 1) << "the peer was left waiting";
    char byte = 0;
    EXPECT_EQ(::read(peer, &byte, 1), 0);
    ::close(peer);
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the socket went with the failed accept";

    QProcess second;
    second.start(QStringLiteral(INSTANCE_PROBE),
                 {socket, QStringLiteral("1"), QStringLiteral("/data/later.zip")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), QByteArray("forwarded"));
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray output = first.readAll();
    EXPECT_TRUE(output.contains("released listening\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("request /data/later.zip\n")) << output.toStdString();
}

// Reaching an instance that does not answer (hung, or ending) must not make a second
// instance; once it is gone, the next launch becomes the instance.
TEST(InstanceChannel, ALaunchThatReachedAnInstanceNeverBecomesOne) {
    const QString socket = socketIn(QStringLiteral("mute"));
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(socket));
    InstanceChannel channel(socket);
    int handled = 0;
    auto count = [&](const InstanceRequest&) { ++handled; };
    EXPECT_EQ(channel.claim({{QStringLiteral("/data/a.zip")}, {}, {}, {}}, count, 1000), InstanceChannel::Role::Refused);
    EXPECT_EQ(handled, 0);
    mute.close();
    EXPECT_EQ(channel.claim({{QStringLiteral("/data/a.zip")}, {}, {}, {}}, count, 1000), InstanceChannel::Role::Primary);
    EXPECT_EQ(handled, 1);

    // An instance that is ending closes its channel: the socket goes with it.
    channel.close();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_EQ(InstanceChannel::send(socket, {{QStringLiteral("/data/b.zip")}, {}, {}, {}}, 1000),
              InstanceChannel::SendResult::NoInstance);
}

// Every count and length of a frame is checked against the bytes that are there.
TEST(InstanceChannel, DecodesOnlyWhatTheBytesHold) {
    auto words = [](std::initializer_list<quint32> values, const QByteArray& tail = {}) {
        QByteArray bytes;
        for (quint32 value : values) {
            char raw[4];
            qToBigEndian<quint32>(value, raw);
            bytes.append(raw, 4);
        }
        return bytes + tail;
    };
    // The layout word and the kind byte of a launch, then what follows.
    auto launch = [&](std::initializer_list<quint32> values, const QByteArray& tail = {}) {
        return words({2}) + QByteArray(1, '\0') + words(values, tail);
    };
    struct Frame {
        const char* name;
        QByteArray payload;
        bool valid;
    };
    const Frame frames[] = {
        {"a launch", launch({1, 3}, "a/b") + words({0}), true},
        {"a hand-over", words({2}) + QByteArray(1, '\1') + words({0, 0}), true},
        // A sender may write an absent token as a null byte array.
        {"a null token", launch({0, 0xffffffffu}), true},
        {"a count far beyond the bytes", launch({0x7fffffffu, 0}), false},
        {"a count one beyond the strings", launch({2, 1}, "x") + words({0}), false},
        {"a length beyond the bytes", launch({1, 100}, "abc") + words({0}), false},
        {"no token", launch({0}), false},
        {"bytes after the token", launch({0, 0}, "z"), false},
        {"an unknown kind", words({2}) + QByteArray(1, '\7') + words({0, 0}), false},
        {"another layout", words({1, 0, 0}), false},
        {"no kind", words({2}), false},
        {"nothing", QByteArray(), false},
    };
    for (const Frame& frame : frames) {
        InstanceRequest request;
        EXPECT_EQ(InstanceChannel::decode(frame.payload, &request), frame.valid) << frame.name;
    }
}

TEST(InstanceChannel, RefusesOversizedAndMalformedMessages) {
    const QString socket = socketIn(QStringLiteral("cap"));
    InstanceChannel channel(socket);
    int handled = 0;
    ASSERT_TRUE(channel.listen([&](const InstanceRequest&) { ++handled; }));

    QByteArray oversized(4, '\0');
    qToBigEndian<quint32>(quint32(InstanceChannel::maximumMessageSize + 1), oversized.data());
    QByteArray garbage(4, '\0');
    qToBigEndian<quint32>(3, garbage.data());
    garbage += "xyz";
    for (const QByteArray& message : {oversized, garbage}) {
        QLocalSocket client;
        client.connectToServer(socket);
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(message);
        client.flush();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            client.waitForReadyRead(0);
            return client.state() == QLocalSocket::UnconnectedState;
        }));
        EXPECT_EQ(client.readAll(), QByteArray());
    }
    EXPECT_EQ(handled, 0);

    // The sender refuses to send one over the cap at all.
    InstanceRequest huge;
    huge.arguments = {QString(int(InstanceChannel::maximumMessageSize), QLatin1Char('x'))};
    EXPECT_EQ(InstanceChannel::send(socket, huge, 5000), InstanceChannel::SendResult::TooLarge);
    EXPECT_EQ(handled, 0);
}

TEST(InstanceChannel, IgnoresProcessesOfOtherUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to speak as another user";
    // Open the folder and socket to everyone, so only the peer check stands in the way. The
    // test's own folders, its temporary folder too, are closed to other users, so this one
    // lives in the system's.
    QTemporaryDir shared(QStringLiteral("/tmp/kelvra-peer-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
    const QString socket = shared.path() + QStringLiteral("/channel");
    InstanceChannel channel(socket);
    int handled = 0;
    ASSERT_TRUE(channel.listen([&](const InstanceRequest&) { ++handled; }));
    ::chmod(QFile::encodeName(socket).constData(), 0777);

    const QByteArray message = InstanceChannel::encode({{QStringLiteral("/data/a.zip")}, {}, {}, {}});
    const QByteArray path = QFile::encodeName(socket);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: exit 0 when no acknowledgement came back. The raw
        // calls, because glibc's setuid first takes locks another thread of the parent may
        // have held at the fork, and the child would wait on them for ever.
        if (::syscall(SYS_setgid, 65534) != 0 || ::syscall(SYS_setuid, 65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The instance may already have closed the connection: a refused write, not SIGPIPE.
        if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size())
            ::_exit(0);
        char answer = 0;
        ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
    }
    int status = -1;
    const bool ended =
        testsupport::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 15000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(handled, 0);
}

TEST(InstanceChannel, RecoversAStaleSocketAndServesItsOwnRequestFirst) {
    const QString socket = socketIn(QStringLiteral("stale"));
    // A socket file left by a crashed instance: bound, never listened on, never removed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray raw = QFile::encodeName(socket);
    std::memcpy(address.sun_path, raw.constData(), size_t(raw.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socket));
    EXPECT_EQ(InstanceChannel::send(socket, {}, 2000), InstanceChannel::SendResult::NoInstance);

    InstanceChannel channel(socket);
    QList<QStringList> handled;
    const InstanceRequest own{{QStringLiteral("/data/own.zip")}, {}, {}, {}};
    EXPECT_EQ(channel.claim(own, [&](const InstanceRequest& request) { handled.append(request.arguments); }),
              InstanceChannel::Role::Primary);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled.first(), own.arguments);

    const InstanceRequest later{{QStringLiteral("/data/later.zip")}, {}, {}, {}};
    EXPECT_EQ(sendWhileServing(socket, later), InstanceChannel::SendResult::Acknowledged);
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled.last(), later.arguments);
}

// The runtime folder serves only when it is the user's own and closed to others; else a
// private folder under the user's cache, made once and found again by every later sender.
TEST(InstanceChannel, SocketLivesInAPrivateRuntimeFolderElseInARecordedPrivateOne) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceChannel::defaultSocketPath(), socketIn(QStringLiteral("kelvra-instance")));

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    auto isFallback = [&](const QString& socketPath) {
        const QString folder = QFileInfo(socketPath).absolutePath();
        struct stat st {};
        return QFileInfo(folder).absolutePath() == QFileInfo(cache).absoluteFilePath() &&
               QFileInfo(socketPath).fileName() == QStringLiteral("kelvra-instance") &&
               ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               (st.st_mode & 0777) == 0700;
    };
    const QString open = testsupport::sandboxRoot() + QStringLiteral("/open-runtime");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString linked = testsupport::sandboxRoot() + QStringLiteral("/linked-runtime");
    ASSERT_TRUE(QFile::link(runtime, linked));
    struct RuntimeCase {
        const char* name;
        std::optional<QString> folder;
    };
    QString first;
    for (const RuntimeCase& state : {RuntimeCase{"unset", std::nullopt}, RuntimeCase{"open to others", open},
                                     RuntimeCase{"a link", linked}}) {
        if (state.folder)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*state.folder));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString path = InstanceChannel::defaultSocketPath();
        EXPECT_TRUE(isFallback(path)) << state.name << ": " << qPrintable(path);
        // Made once: every later start finds the same.
        if (first.isEmpty())
            first = path;
        EXPECT_EQ(path, first) << state.name;
    }

    // A recorded folder that has stopped being private is not used again.
    ::chmod(QFile::encodeName(QFileInfo(first).absolutePath()).constData(), 0777);
    const QString replaced = InstanceChannel::defaultSocketPath();
    EXPECT_TRUE(isFallback(replaced)) << qPrintable(replaced);
    EXPECT_NE(replaced, first);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

TEST(InstanceChannel, LaunchArgumentsBecomeAbsolutePathsAndRawURLs) {
    const InstanceRequest request = InstanceRequest::fromCommandLine(
        {QStringLiteral("a.zip"), QStringLiteral("../up/b c.7z"), QStringLiteral("/abs/./d.tar"),
         QStringLiteral("file:///data/e%20f.rar"), QStringLiteral("ordane://Extract-Here?path=/A%2FB"),
         QStringLiteral("ORDANE://open?path=/x"), QStringLiteral("sftp://host/g.zip"), QString()},
        QStringLiteral("/home/user/work"), QByteArrayLiteral("tok"));
    EXPECT_EQ(request.arguments,
              (QStringList{QStringLiteral("/home/user/work/a.zip"), QStringLiteral("/home/user/up/b c.7z"),
                           QStringLiteral("/abs/d.tar"), QStringLiteral("/data/e f.rar"),
                           QStringLiteral("ordane://Extract-Here?path=/A%2FB"),
                           QStringLiteral("ORDANE://open?path=/x"), QStringLiteral("sftp://host/g.zip")}));
    EXPECT_EQ(request.activationToken, QByteArrayLiteral("tok"));

    InstanceRequest decoded;
    const QByteArray message = InstanceChannel::encode(request);
    ASSERT_TRUE(InstanceChannel::decode(message.mid(4), &decoded));
    EXPECT_EQ(decoded.arguments, request.arguments);
    EXPECT_EQ(decoded.activationToken, request.activationToken);
}

} // namespace
