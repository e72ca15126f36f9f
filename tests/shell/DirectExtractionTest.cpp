// Direct extraction: archives extracted into their own folders one after another, the
// result alerts, and the one quit at the end.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/Utility.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A tar archive holding one text file, made in a folder of its own.
QString makeArchive(const QTemporaryDir& root, const QString& folder, const QString& content) {
    // The source stays outside the archive's folder. For the folder "one" the text is written to
    // one-source/hello.txt and packed into one/archive.tar, so one/hello.txt can exist only if the
    // extraction made it.
    const QString source = root.filePath(folder + "-source");
    QDir().mkpath(source);
    testsupport::writeFile(source + "/hello.txt", content.toUtf8());
    QDir().mkpath(root.filePath(folder));
    const QString archive = root.filePath(folder + "/archive.tar");
    // With -C the member is stored as plain hello.txt, without the source folder's path, and so
    // unpacks directly beside the archive.
    EXPECT_EQ(testsupport::runTool("tar", {"-cf", archive, "-C", source, "hello.txt"}), 0);
    return archive;
}

class DirectExtraction : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the shell with its windows first, then the presenter
    // that takes its alerts, and the temporary folder last.
    QTemporaryDir root;
    platform::ScriptedPresenter presenter;
    ShellHarness shell;

    void TearDown() override {
        // The wait comes first because a worker may still be calling the access test that the next
        // line takes away.
        platform::dispatch::waitForGlobalQueue(10000);
        Utility::setAccessTest(nullptr);
    }
    AppDelegate& app() { return shell.delegate(); }
    // Answers the first waiting alert, once it shows.
    bool answerAlert() {
        // finishAlert returns false while no alert is waiting, so it serves as the condition
        // itself. The result tells whether an alert was answered in time.
        return testsupport::waitUntil(
            [&] { return presenter.finishAlert({platform::AlertResponse::FirstButton}); });
    }
};

TEST_F(DirectExtraction, SuccessExtractsBesideTheArchiveAndQuitsHalfASecondAfterTheResult) {
    const QString archive = makeArchive(root, "one", "one");
    // With this setting at 1, openArchive extracts directly: a progress panel appears and no
    // browse window. It has to be set before the archive is opened.
    platform::UserDefaults::standard().set(platform::keys::archiveActionType, 1);
    app().openArchive(archive);
    ZPExtractArchiveProgressWindowController* panel = app().extractArchiveProgressWindowController();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_FALSE(panel->isSheet());
    EXPECT_TRUE(app().mainWindowControllers().isEmpty());

    QElapsedTimer sinceResult;
    // Wraps the handler that is already installed and calls through to it, because that handler is
    // what ends the run and leads to the quit. It is captured by value, and the clock starts just
    // before it runs.
    auto completion = panel->didExtractCompleted();
    panel->setDidExtractCompleted([&, completion](qint32 code) {
        sinceResult.start();
        completion(code);
    });
    ASSERT_TRUE(shell.waitForQuit(10000));
    // The bound lies a little below the half second expected, so a timer that fires slightly early
    // does not fail the test.
    EXPECT_GE(sinceResult.elapsed(), 450);
    EXPECT_EQ(testsupport::readFile(root.filePath("one/hello.txt")), "one");
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_TRUE(presenter.alerts().isEmpty());
    // Gives a second quit the chance to arrive before the count is checked.
    ShellHarness::settle();
    EXPECT_EQ(shell.quitCount(), 1);
}

// Kelvra was not started for this extraction: the user's browse window stays, and so does
// Kelvra.
TEST_F(DirectExtraction, WithAnotherWindowOpenThatWindowStaysOpen) {
    const QString archive = makeArchive(root, "beside", "beside");
    MainWindowController* browser = app().addMainWindow(QPointF(0, 0), AppMode::ordane);
    platform::UserDefaults::standard().set(platform::keys::archiveActionType, 1);
    app().openArchive(archive);
    // Waits for the run to end rather than for a quit, since no quit is expected here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app().isDirectExtractionRunning(); }, 10000));
    EXPECT_EQ(testsupport::readFile(root.filePath("beside/hello.txt")), "beside");
    // 700 is longer than the half second between a result and its quit, so a delayed quit would
    // still be seen.
    EXPECT_FALSE(shell.waitForQuit(700));
    ASSERT_EQ(app().mainWindowControllers().size(), 1);
    EXPECT_EQ(app().mainWindowControllers().first(), browser);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_FALSE(app().isTerminating());
}

TEST_F(DirectExtraction, FailureShowsTheCodesMessageOnThePanelThenQuits) {
    const QString bogus = root.filePath("bogus/not-an-archive.zip");
    QDir().mkpath(root.filePath("bogus"));
    // The file exists and is readable but has no zip structure, so the run fails on the content
    // and not on a missing file.
    testsupport::writeFile(bogus, QByteArray(4096, 'x'));
    app().extractDirectly(bogus);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presenter.alerts().isEmpty(); }, 10000));
    const auto& request = presenter.alerts().first();
    EXPECT_EQ(request.alert.messageText, texts::extractionFailed.text());
    // The exact code is left open: the text has to come from the message table and must not be the
    // one for code 0.
    EXPECT_NE(request.alert.informativeText, extractionErrorMessage(0));
    EXPECT_TRUE(extractionErrorMessages().values().contains(request.alert.informativeText));
    EXPECT_EQ(request.window, app().extractArchiveProgressWindowController()->window());
    EXPECT_EQ(shell.quitCount(), 0) << "not before the alert is answered";
    ASSERT_TRUE(answerAlert());
    ASSERT_TRUE(shell.waitForQuit());
    EXPECT_FALSE(app().extractArchiveProgressWindowController()->window()->isVisible());
}

TEST_F(DirectExtraction, CodeWithoutMessageAndHeldPasswordTurnIntoTheirTexts) {
    struct Case {
        qint32 code;
        QString password;
        QString message;
    };
    // Code 99 has no message of its own and gives the unknown-error text. Code 10 with a password
    // held is reported with the message of code 15. Calling finishDirectExtraction directly allows
    // both codes without an archive that produces them.
    for (const Case& c :
         {Case{99, {}, texts::unknownError.text()}, Case{10, "secret", extractionErrorMessage(15)}}) {
        // Every case ends in a quit, so each gets its own shell and presenter, and neither alerts
        // nor the quit carry over to the next.
        platform::ScriptedPresenter local;
        ShellHarness own;
        own.delegate().ordaner()->setPassword(c.password);
        own.delegate().finishDirectExtraction(c.code);
        ASSERT_EQ(local.alerts().size(), 1);
        EXPECT_EQ(local.alerts().first().alert.informativeText, c.message) << c.code;
        EXPECT_TRUE(own.delegate().ordaner()->password().isEmpty());
        ASSERT_TRUE(local.finishAlert({platform::AlertResponse::FirstButton}));
        EXPECT_TRUE(own.waitForQuit());
    }
}

TEST_F(DirectExtraction, AWrongPasswordEndsInThePasswordMessageAndIsNotKept) {
    const QString source = root.filePath("locked-source/secret.txt");
    QDir().mkpath(root.filePath("locked-source"));
    QDir().mkpath(root.filePath("locked"));
    testsupport::writeFile(source, "secret");
    const QString archive = root.filePath("locked/locked.zip");
    // The -p switch encrypts the archive with a password that differs from the text typed into the
    // prompt below.
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-tzip", "-ppw", archive, source}), 0);

    app().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel = app().extractArchiveProgressWindowController();
    // The prompt appears while the run is under way. Its controller and window may still be null
    // during the polling, so they are tested in turn before isVisible is called.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return panel->askForPasswordWindowController() &&
                   panel->askForPasswordWindowController()->window() &&
                   panel->askForPasswordWindowController()->window()->isVisible();
        },
        10000));
    AskForPasswordWindowController* prompt = panel->askForPasswordWindowController();
    QTest::keyClicks(prompt->secureTextField(), QStringLiteral("wrong"));
    QTest::keyClick(prompt->secureTextField(), Qt::Key_Return);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !presenter.alerts().isEmpty(); }, 10000));
    EXPECT_EQ(presenter.alerts().first().alert.informativeText, extractionErrorMessage(15));
    // The rejected password must be dropped, or a later run could start with it.
    EXPECT_TRUE(app().ordaner()->password().isEmpty());
    EXPECT_FALSE(QFile::exists(root.filePath("locked/secret.txt")));
    ASSERT_TRUE(answerAlert());
    EXPECT_TRUE(shell.waitForQuit());
}

TEST_F(DirectExtraction, ArchivesRunOneAfterAnotherWithOneQuitAtTheEnd) {
    const QString first = makeArchive(root, "first", "first");
    const QString second = makeArchive(root, "second", "second");
    // A leftover password, so that the check after the first call can show that extractDirectly
    // clears it.
    app().ordaner()->setPassword("left from before");
    app().extractDirectly(first);
    // A QPointer turns null if the first panel is deleted, so the later comparison never uses a
    // dangling address.
    QPointer<ZPExtractArchiveProgressWindowController> firstPanel =
        app().extractArchiveProgressWindowController();
    EXPECT_TRUE(app().ordaner()->password().isEmpty()) << "a run starts without an earlier password";
    app().extractDirectly(second);
    EXPECT_EQ(app().extractArchiveProgressWindowController(), firstPanel) << "the second waits for the first";

    ASSERT_TRUE(shell.waitForQuit(15000));
    EXPECT_EQ(testsupport::readFile(root.filePath("first/hello.txt")), "first");
    EXPECT_EQ(testsupport::readFile(root.filePath("second/hello.txt")), "second");
    EXPECT_NE(app().extractArchiveProgressWindowController(), firstPanel.data());
    EXPECT_EQ(app().extractArchiveProgressWindowController()->fileURL(), QUrl::fromLocalFile(second));
    // Sleeps past the half-second quit delay without handling events; settle then runs what has
    // come due, so a second quit would be counted.
    QThread::msleep(600);
    ShellHarness::settle();
    EXPECT_EQ(shell.quitCount(), 1);
    EXPECT_FALSE(app().isDirectExtractionRunning());
}

TEST_F(DirectExtraction, UnwritableDestinationOnTheWorkerFailsWithCode3AndNoPanel) {
    const QString archive = makeArchive(root, "locked", "x");
    // Writable when asked on the main thread, no longer when the worker asks.
    Utility::setAccessTest([](const QString&) { return platform::dispatch::isMainThread(); });
    app().extractDirectly(archive);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presenter.alerts().isEmpty(); }, 10000));
    EXPECT_EQ(presenter.alerts().first().alert.informativeText, extractionErrorMessage(3));
    // A refusal on the worker becomes code 3 without asking for the folder, unlike the refusal on
    // the main thread in the next test.
    EXPECT_TRUE(presenter.panels().isEmpty());
    EXPECT_FALSE(QFile::exists(root.filePath("locked/hello.txt")));
    ASSERT_TRUE(answerAlert());
    EXPECT_TRUE(shell.waitForQuit());
}

TEST_F(DirectExtraction, RefusedAccessEndsThatRunAndTheNextOneStarts) {
    const QString refused = makeArchive(root, "refused", "no");
    const QString granted = makeArchive(root, "granted", "yes");
    const QString refusedFolder = QFileInfo(refused).absolutePath();
    // Refuses just the folder that holds the first archive. The folder is captured by value
    // because the access test stays installed until TearDown, when the test's locals are gone.
    Utility::setAccessTest([refusedFolder](const QString& path) { return path != refusedFolder; });
    app().extractDirectly(refused);
    // Checked without waiting, as the question is asked inside extractDirectly. The refused run
    // gets no progress panel, and it must not block the run that follows.
    ASSERT_EQ(presenter.panels().size(), 1) << "asked on the main thread, and cancelled";
    EXPECT_TRUE(presenter.panels().first().modal);
    EXPECT_EQ(app().extractArchiveProgressWindowController(), nullptr);
    app().extractDirectly(granted);
    ASSERT_TRUE(shell.waitForQuit(10000));
    EXPECT_EQ(testsupport::readFile(root.filePath("granted/hello.txt")), "yes");
    EXPECT_FALSE(QFile::exists(root.filePath("refused/hello.txt")));
    EXPECT_EQ(shell.quitCount(), 1);
}

// Closing the panel turns the extraction down: it stops, and what it did write is no
// failure to report.
TEST_F(DirectExtraction, ClosingThePanelStopsTheRunWithoutAnAlertAndQuits) {
    const QString archive = makeArchive(root, "closed", "closed");
    app().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel = app().extractArchiveProgressWindowController();
    // Shows that a stopped run still reports its completion. Closing the panel requests the stop;
    // the quit follows after the run has ended.
    bool completed = false;
    auto completion = panel->didExtractCompleted();
    panel->setDidExtractCompleted([&, completion](qint32 code) {
        completed = true;
        completion(code);
    });
    panel->close();
    EXPECT_TRUE(app().ordaner()->isStopRequested());
    EXPECT_EQ(shell.quitCount(), 0) << "not before the run has ended";
    ASSERT_TRUE(shell.waitForQuit(10000));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(presenter.alerts().isEmpty());
}

} // namespace
