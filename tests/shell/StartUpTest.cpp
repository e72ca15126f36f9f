// The program as started from the command line.

#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QFile>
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

class NormalStartTest : public ::testing::TestWithParam<CommandLineOnlyCase> {};

// Anything but exactly one of the two words starts Kelvra: with nothing to open, the drop
// window comes and stores the extract mode. SIGTERM then ends it in an orderly quit.
TEST_P(NormalStartTest, StartsTheApplicationAndSigtermEndsIt) {
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    settings.set(platform::keys::appMode, 1);
    settings.synchronize();

    QProcess kelvra;
    kelvra.start(KELVRA_BINARY, GetParam().arguments);
    ASSERT_TRUE(kelvra.waitForStarted(10000));
    const bool dropWindowShown = testsupport::waitUntil(
        [&] {
            settings.synchronize();
            return settings.integer(platform::keys::appMode) == 0;
        },
        20000);
    EXPECT_TRUE(dropWindowShown);
    EXPECT_EQ(kelvra.state(), QProcess::Running);

    kelvra.terminate();
    const bool ended = kelvra.waitForFinished(20000);
    if (!ended)
        kelvra.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(kelvra.exitStatus(), QProcess::NormalExit) << "SIGTERM is handled, not fatal";
    EXPECT_EQ(kelvra.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, NormalStartTest,
                         ::testing::Values(CommandLineOnlyCase{"InstallWithASecondArgument", {"-install", "x"}},
                                           CommandLineOnlyCase{"OtherCase", {"-Install"}},
                                           CommandLineOnlyCase{"NoArgument", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
