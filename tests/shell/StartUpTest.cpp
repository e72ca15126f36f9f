// The program as started from the command line.

#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/shell/StartUp.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/InstanceChannel.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct CommandLineOnlyCase {
    const char* name;
    QStringList arguments;
};

class CommandLineOnlyTest : public ::testing::TestWithParam<CommandLineOnlyCase> {};

// A normal start never ends by itself, so ending at once with 0 shows that no run loop
// (and so no window) was made.
TEST_P(CommandLineOnlyTest, EndsWithZeroWithoutAWindow) {
    QProcess kelvra;
    kelvra.start(KELVRA_BINARY, GetParam().arguments);
    ASSERT_TRUE(kelvra.waitForStarted(10000));
    const bool ended = kelvra.waitForFinished(20000);
    if (!ended)
        kelvra.kill();
    ASSERT_TRUE(ended) << kelvra.readAllStandardError().toStdString();
    EXPECT_EQ(kelvra.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kelvra.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, CommandLineOnlyTest,
                         ::testing::Values(CommandLineOnlyCase{"Install", {"-install"}},
                                           CommandLineOnlyCase{"Feedback", {"-feedback"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ends a started program with SIGTERM, which it takes as an orderly quit.
void expectOrderlyEndOnSigterm(QProcess& kelvra) {
    kelvra.terminate();
    const bool ended = kelvra.waitForFinished(20000);
    if (!ended)
        kelvra.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(kelvra.exitStatus(), QProcess::NormalExit) << "SIGTERM is handled, not fatal";
    EXPECT_EQ(kelvra.exitCode(), 0);
}

// The program listens on the instance channel once it has started; an empty request is
// acknowledged and changes nothing.
bool waitUntilListening(QProcess& kelvra) {
    return testsupport::waitUntil(
        [&] {
            return kelvra.state() == QProcess::Running &&
                   platform::InstanceChannel::send(platform::InstanceChannel::defaultSocketPath(), {},
                                                   2000) ==
                       platform::InstanceChannel::SendResult::Acknowledged;
        },
        20000);
}

class NormalStartTest : public ::testing::TestWithParam<CommandLineOnlyCase> {};

TEST_P(NormalStartTest, AnythingButOneOfTheTwoWordsStartsKelvra) {
    QProcess kelvra;
    kelvra.start(KELVRA_BINARY, GetParam().arguments);
    ASSERT_TRUE(kelvra.waitForStarted(10000));
    EXPECT_TRUE(waitUntilListening(kelvra));
    expectOrderlyEndOnSigterm(kelvra);
}

INSTANTIATE_TEST_SUITE_P(Arguments, NormalStartTest,
                         ::testing::Values(CommandLineOnlyCase{"InstallWithASecondArgument",
                                                               {"-install", "x"}},
                                           CommandLineOnlyCase{"OtherCase", {"-Install"}},
                                           CommandLineOnlyCase{"FeedbackTwice", {"-feedback", "-feedback"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing to open, the drop window comes and stores the extract mode.
TEST(NormalStart, WithoutARequestTheDropWindowComes) {
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    settings.set(platform::keys::appMode, 1);
    settings.synchronize();

    QProcess kelvra;
    kelvra.start(KELVRA_BINARY, {});
    ASSERT_TRUE(kelvra.waitForStarted(10000));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            settings.synchronize();
            return settings.integer(platform::keys::appMode) == 0;
        },
        20000));
    expectOrderlyEndOnSigterm(kelvra);
}

// The first start is this test's shell on the real channel; the second is the program.
TEST(SecondStart, HandsTheArchiveOverAndTheRunningOneRaisesItsWindow) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.listen([&](const platform::InstanceRequest& r) { app.handleInstanceRequest(r); }));

    const QString archive = shell.archive("shared.zip");
    app.handleOpenRequest({archive});
    ASSERT_TRUE(testsupport::waitUntil([&] { return shell.mainWindows().size() == 1; }));
    MainWindowController* window = shell.mainWindows()[0];
    EXPECT_EQ(ShellHarness::browser(window)->path(), archive);
    // Another window in front, so the raise shows.
    app.addMainWindow(QPointF(0, 0), AppMode::compress);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window->window()->isActiveWindow(); }));

    QProcess second;
    second.setWorkingDirectory(QFileInfo(archive).absolutePath());
    second.start(KELVRA_BINARY, {QFileInfo(archive).fileName()});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The running instance answers from its event loop, so the wait must process events.
    EXPECT_TRUE(testsupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(shell.mainWindows().size(), 2) << "no new window for an archive shown already";
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->window()->isActiveWindow(); }));
}

// "--" ends the options: what follows is a file, even when it looks like an option of
// Kelvra or of the toolkit, and "--" itself is no file.
TEST(SecondStart, ArgumentsAfterTheDoubleDashAreFiles) {
    QList<QStringList> received;
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.listen([&](const platform::InstanceRequest& r) { received.append(r.arguments); }));
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/dashes");
    QDir().mkpath(folder);

    QProcess second;
    second.setWorkingDirectory(folder);
    second.start(KELVRA_BINARY, {QStringLiteral("--"), QStringLiteral("-reverse"), QStringLiteral("-install"),
                                 QStringLiteral("--")});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), (QStringList{folder + QStringLiteral("/-reverse"), folder + QStringLiteral("/-install"),
                                             folder + QStringLiteral("/--")}));
}

// A file named on the command line keeps its bytes, whatever they are, on both sides of "--".
TEST(SecondStart, CommandLineNamesKeepTheirBytes) {
    const QByteArray names[] = {"bad\xff.zip", "cut\xc3.zip", "over\xc0\xaf.zip", "\xf0\x9f\x92\xa9.zip",
                                "line\nbreak.zip"};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        QByteArray program("kelvra"), dash("--");
        char* argv[] = {program.data(), const_cast<char*>(name.constData()), dash.data(),
                        const_cast<char*>(name.constData()), nullptr};
        const QStringList arguments = startup::requestArguments(2, argv, 2, 4);
        ASSERT_EQ(arguments.size(), 2);
        for (const QString& argument : arguments)
            EXPECT_EQ(platform::reading::nameBytes(argument), name);
    }
}

// A second instance of the same user with a runtime folder of its own (another login)
// sweeps leftovers at its start, but never the folder of a reader that is still alive.
TEST(SecondStart, AnotherInstancesSweepLeavesALiveReaderFolderAlone) {
    const QString root = testsupport::sandboxRoot() + QStringLiteral("/sweep");
    QDir().mkpath(root + QStringLiteral("/source"));
    testsupport::writeFile(root + QStringLiteral("/source/a.txt"), "a");
    const QString archive = root + QStringLiteral("/two-stage.tar.gz");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("tar"),
                                   {QStringLiteral("-czf"), archive, QStringLiteral("-C"), root + QStringLiteral("/source"),
                                    QStringLiteral("a.txt")}),
              0);
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(readerCacheFolder()));
    reader.open(archive);
    reader.buildFileTree();
    const QString prefix = QLatin1String(ZPExtractArchive::readerFolderPrefix) + QLatin1Char('*');
    const QStringList live = QDir(readerCacheFolder()).entryList({prefix}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(live.size(), 1) << "the reader unwrapped into its private folder";
    // What a run that ended without cleaning up left behind.
    const QString stale = readerCacheFolder() + QLatin1Char('/') + QLatin1String(ZPExtractArchive::readerFolderPrefix) +
                          QStringLiteral("stale");
    ASSERT_TRUE(QDir().mkpath(stale));

    const QString otherRuntime = root + QStringLiteral("/other-runtime");
    QDir().mkpath(otherRuntime);
    ::chmod(QFile::encodeName(otherRuntime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(KELVRA_BINARY, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return platform::InstanceChannel::send(otherRuntime + QStringLiteral("/kelvra-instance"), {}, 2000) ==
                   platform::InstanceChannel::SendResult::Acknowledged;
        },
        20000));
    expectOrderlyEndOnSigterm(second);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(QDir(readerCacheFolder()).entryList({prefix}, QDir::Dirs | QDir::NoDotAndDotDot), live);
}

// Two starts with the same link at once while no instance runs: one becomes the instance,
// the other hands its request over and leaves with 0. Never two instances, and never none.
TEST(SecondStart, TwoStartsWithALinkAtOnceLeaveOneInstance) {
    QByteArray emptyZip("PK\x05\x06", 4);
    emptyZip.append(QByteArray(18, '\0'));
    const QString archive = testsupport::sandboxRoot() + QStringLiteral("/race/linked.zip");
    ASSERT_TRUE(testsupport::writeFile(archive, emptyZip));
    const QString link =
        QStringLiteral("ordane://open?path=") + QString::fromLatin1(QUrl::toPercentEncoding(archive));
    QProcess first, second;
    first.start(KELVRA_BINARY, {link});
    second.start(KELVRA_BINARY, {link});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; },
        30000));
    QProcess& left = first.state() == QProcess::NotRunning ? first : second;
    QProcess& instance = &left == &first ? second : first;
    EXPECT_EQ(left.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(left.exitCode(), 0) << left.readAllStandardError().toStdString();
    // The instance keeps the window of the link open.
    EXPECT_FALSE(instance.waitForFinished(1500)) << instance.readAllStandardError().toStdString();
    expectOrderlyEndOnSigterm(instance);
}

} // namespace
