#include "Platform/Integration/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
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

TEST(InstanceChannel, AcknowledgesOnlyAfterTheHandlerReturned) {
    const QString socket = socketIn(QStringLiteral("ack"));
    InstanceChannel channel(socket);
    QLocalSocket client;
    bool ackDuringHandler = true;
    InstanceRequest received;
    ASSERT_TRUE(channel.listen([&](const InstanceRequest& request) {
        received = request;
        // An early acknowledgement would already sit in the client's socket here.
        ackDuringHandler = client.waitForReadyRead(100);
    }));
    client.connectToServer(socket);
    ASSERT_TRUE(client.waitForConnected(5000));
    InstanceRequest request;
    request.arguments = {QStringLiteral("/data/a.rar")};
    request.activationToken = QByteArrayLiteral("startup-1");
    client.write(InstanceChannel::encode(request));
    client.flush();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        client.waitForReadyRead(0);
        return client.bytesAvailable() > 0;
    }));
    EXPECT_FALSE(ackDuringHandler);
    EXPECT_EQ(client.readAll(), QByteArray("A"));
    EXPECT_EQ(received.arguments, request.arguments);
    EXPECT_EQ(received.activationToken, request.activationToken);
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
    // test's own folders are closed to other users, so this one lives beside them.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/kelvra-peer-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
    const QString socket = shared.path() + QStringLiteral("/channel");
    InstanceChannel channel(socket);
    int handled = 0;
    ASSERT_TRUE(channel.listen([&](const InstanceRequest&) { ++handled; }));
    ::chmod(QFile::encodeName(socket).constData(), 0777);

    const QByteArray message = InstanceChannel::encode({{QStringLiteral("/data/a.zip")}, {}});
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
        if (::write(fd, message.constData(), size_t(message.size())) != message.size())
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
    const InstanceRequest own{{QStringLiteral("/data/own.zip")}, {}};
    EXPECT_EQ(channel.claim(own, [&](const InstanceRequest& request) { handled.append(request.arguments); }),
              InstanceChannel::Role::Primary);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled.first(), own.arguments);

    const InstanceRequest later{{QStringLiteral("/data/later.zip")}, {}};
    EXPECT_EQ(sendWhileServing(socket, later), InstanceChannel::SendResult::Acknowledged);
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled.last(), later.arguments);
}

TEST(InstanceChannel, SocketLivesInTheRuntimeFolderElseInAPrivateTemporaryOne) {
    EXPECT_EQ(InstanceChannel::defaultSocketPath(), socketIn(QStringLiteral("kelvra-instance")));

    const QString tmp = testsupport::sandboxRoot() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = tmp + QStringLiteral("/kelvra-%1").arg(::getuid());
    EXPECT_EQ(InstanceChannel::defaultSocketPath(), folder + QStringLiteral("/kelvra-instance"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is not followed.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QDir().mkpath(tmp + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(tmp + QStringLiteral("/elsewhere"), folder));
    EXPECT_EQ(InstanceChannel::defaultSocketPath(), QString());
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
