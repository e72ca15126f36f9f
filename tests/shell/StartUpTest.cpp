// The program as started from the command line.

#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/InstanceChannel.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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

} // namespace
