// Ending Kelvra while a large archive is being listed or extracted: a quit, the session's
// end (SIGTERM, SIGINT) and a closed window stop the work at once, and what stays on disk is
// whole: no entry cut short under its name, no reader folder.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/shell/LargeArchives.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Generous beside the second a stop takes, far below what the whole archive takes.
constexpr qint64 stopBoundMs = 3000;

using namespace largearchive;

// The whole archive takes many seconds to write: the run did stop, it did not finish.
void expectStoppedEarly(const Archive& archive) {
    EXPECT_LT(expectOnlyWholeEntries(archive), archive.count);
    EXPECT_EQ(readerFolders(), QStringList());
}

class StopOnQuit : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::sandboxRoot() + QStringLiteral("/large");
        large = makeTarZst(folder);
        archive = large.path;
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue(20000);
        QDir(folder).removeRecursively();
    }
    // Kelvra as the user starts it, with the archive to open.
    void startKelvra(bool extractsDirectly) {
        platform::UserDefaults& settings = platform::UserDefaults::standard();
        settings.set(platform::keys::archiveActionType, extractsDirectly ? 1 : 0);
        settings.synchronize();
        kelvra.setProcessChannelMode(QProcess::ForwardedChannels);
        kelvra.start(KELVRA_BINARY, {archive});
        ASSERT_TRUE(kelvra.waitForStarted(10000));
    }
    // Sends `signal` and waits for the end: the time it took, or -1 for none.
    qint64 endKelvraWith(int signal) {
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(kelvra.processId()), signal);
        if (!kelvra.waitForFinished(30000)) {
            kelvra.kill();
            kelvra.waitForFinished(5000);
            return -1;
        }
        EXPECT_EQ(kelvra.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kelvra.exitCode(), 0);
        return sinceSignal.elapsed();
    }
    // Waits until the listing has written part of its inner tar.
    static bool listingUnderWay() {
        return testsupport::waitUntil([] { return readerFolderBytes() > (qint64(64) << 20); }, 30000);
    }

    QString folder;
    Archive large;
    QString archive;
    QProcess kelvra;
};

struct SignalCase {
    const char* name;
    int signal;
};

class SessionEnd : public StopOnQuit, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SessionEnd, StopsADirectExtraction) {
    startKelvra(true);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return anEntryIsBeingWritten(large, kelvra.processId()); }, 30000));
    const qint64 took = endKelvraWith(GetParam().signal);
    EXPECT_GE(took, 0) << "Kelvra did not end";
    EXPECT_LT(took, stopBoundMs);
    expectStoppedEarly(large);
}

// A kill cannot be answered: what it leaves is what was on disk at that moment, and that
// is whole entries only, with no part of the one being written under any name.
TEST_F(StopOnQuit, AKillLeavesOnlyWholeEntries) {
    startKelvra(true);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return anEntryIsBeingWritten(large, kelvra.processId()); }, 30000));
    kelvra.kill();
    ASSERT_TRUE(kelvra.waitForFinished(10000));
    EXPECT_LT(expectOnlyWholeEntries(large), large.count);
}

TEST_P(SessionEnd, StopsAListing) {
    startKelvra(false);
    ASSERT_TRUE(listingUnderWay());
    const qint64 took = endKelvraWith(GetParam().signal);
    EXPECT_GE(took, 0) << "Kelvra did not end";
    EXPECT_LT(took, stopBoundMs);
    EXPECT_EQ(readerFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd,
                         ::testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// The quit of the Quit item and of the last window's closing, in the shell itself.
class QuitInShell : public StopOnQuit {
protected:
    void quit() {
        sinceQuit.start();
        shell.delegate().terminate();
    }
    bool quitsWithinTheBound() {
        if (!sinceQuit.isValid())
            quit();
        const bool quit = shell.waitForQuit(30000);
        EXPECT_LT(sinceQuit.elapsed(), stopBoundMs);
        platform::dispatch::waitForGlobalQueue(20000);
        return quit;
    }

    QElapsedTimer sinceQuit;

    platform::ScriptedPresenter presenter;
    ShellHarness shell;
};

TEST_F(QuitInShell, StopsADirectExtractionAndSaysSo) {
    shell.delegate().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel =
        shell.delegate().extractArchiveProgressWindowController();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return anEntryIsBeingWritten(large, ::getpid()); }, 30000));
    quit();
    EXPECT_EQ(panel->lbTitle()->toolTip(), texts::cancelled.text()) << "the panel says the run is stopped";
    EXPECT_TRUE(panel->window()->isVisible());
    ASSERT_TRUE(quitsWithinTheBound());
    EXPECT_TRUE(presenter.alerts().isEmpty()) << "a stopped run is no failure to report";
    expectStoppedEarly(large);
}

TEST_F(QuitInShell, StopsAListingInABrowseWindow) {
    shell.delegate().openArchive(archive);
    ASSERT_EQ(shell.mainWindows().size(), 1);
    ASSERT_TRUE(listingUnderWay());
    ASSERT_TRUE(quitsWithinTheBound());
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_EQ(readerFolders(), QStringList());
}

// The user turns the extraction down before anything is written: nothing is.
TEST_F(QuitInShell, ClosingADirectExtractionsWindowStopsItAndQuits) {
    QElapsedTimer sinceClose;
    shell.delegate().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel =
        shell.delegate().extractArchiveProgressWindowController();
    ASSERT_NE(panel, nullptr);
    sinceClose.start();
    panel->close();
    ASSERT_TRUE(shell.waitForQuit(30000));
    EXPECT_LT(sinceClose.elapsed(), stopBoundMs);
    platform::dispatch::waitForGlobalQueue(20000);
    EXPECT_TRUE(presenter.alerts().isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("large.tar.zst")});
}

} // namespace
