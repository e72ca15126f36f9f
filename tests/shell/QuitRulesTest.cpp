// When Kelvra agrees to quit, what a quit closes, and what it waits for.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/StagingDirectory.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Core/Dispatch.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QWindow>
#include <csignal>
#include <signal.h>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include "Kelvra/shell/TerminationSignals.h"

namespace {

TEST(QuitRules, ClosingTheLastWindowQuitsWhateverItsMode) {
    for (AppMode mode : {AppMode::ordane, AppMode::compress}) {
        ShellHarness shell;
        MainWindowController* window = shell.delegate().addMainWindow(QPointF(0, 0), mode);
        window->close_clickWithSender();
        EXPECT_TRUE(shell.delegate().mainWindowControllers().isEmpty());
        EXPECT_EQ(shell.quitCount(), 1) << "mode " << rawValue(mode);
    }
}

TEST(QuitRules, TheTitleBarCloseButtonTakesTheControllersAction) {
    ShellHarness shell;
    MainWindowController* window = shell.delegate().addMainWindow(QPointF(0, 0), AppMode::ordane);
    ShellHarness::settle();
    // Closing the platform window is what the window system does for the close button.
    window->window()->windowHandle()->close();
    EXPECT_TRUE(shell.waitForQuit());
    EXPECT_TRUE(shell.delegate().mainWindowControllers().isEmpty());
}

TEST(QuitRules, QuitWithThreeWindowsClosesTwoThenTheLastClosingQuits) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        app.openArchive(shell.archive(name));
    ASSERT_EQ(shell.mainWindows().size(), 3);
    QPointer<MainWindowController> first = shell.mainWindows()[0];

    // The first request is refused after closing the other two; closing the first asks
    // again and that request is granted.
    EXPECT_EQ(app.shouldTerminate(), AppDelegate::TerminateReply::terminateCancel);
    EXPECT_TRUE(app.mainWindowControllers().isEmpty());
    // The windows' listings are stopped, and the quit comes once they have ended.
    EXPECT_TRUE(shell.waitForQuit());
    EXPECT_EQ(shell.quitCount(), 1);
    ShellHarness::settle();
    EXPECT_TRUE(first.isNull()) << "a closed main window is released";
}

TEST(QuitRules, TheWindowsQuitItemGoesThroughTheRules) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    MainWindowController* window = app.addMainWindow(QPointF(0, 0), AppMode::ordane);
    QAction* quit = nullptr;
    for (QAction* action : window->window()->findChildren<QAction*>())
        if (action->text() == texts::quit.text())
            quit = action;
    ASSERT_NE(quit, nullptr);

    app.setIsOpeningFinderWindow(true);
    quit->trigger();
    EXPECT_EQ(app.mainWindowControllers().size(), 1);
    app.setIsOpeningFinderWindow(false);
    quit->trigger();
    EXPECT_TRUE(app.mainWindowControllers().isEmpty());
    EXPECT_EQ(shell.quitCount(), 1);
}

struct PendingCase {
    const char* name;
    std::function<void(AppDelegate&)> makePending;
};

class QuitRefusedTest : public ::testing::TestWithParam<PendingCase> {};

TEST_P(QuitRefusedTest, WhileARequestIsInHandNothingCloses) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    app.addMainWindow(QPointF(0, 0), AppMode::ordane);
    app.addMainWindow(QPointF(0, 0), AppMode::compress);
    GetParam().makePending(app);

    app.terminate();
    EXPECT_EQ(app.mainWindowControllers().size(), 2);
    EXPECT_EQ(shell.quitCount(), 0);
    EXPECT_FALSE(app.isTerminating());
}

INSTANTIATE_TEST_SUITE_P(
    Pending, QuitRefusedTest,
    ::testing::Values(
        PendingCase{"HandlingFinderURL", [](AppDelegate& a) { a.setIsHandlingFinderURL(true); }},
        PendingCase{"OpeningFinderWindow", [](AppDelegate& a) { a.setIsOpeningFinderWindow(true); }},
        PendingCase{"CompressionAwaitsSources",
                    [](AppDelegate& a) { a.setPendingFinderCompressionFormat(QString("7z")); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuitRules, AGrantedQuitWaitsForRunningWork) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    RunningWork::Token creation = app.runningWork().begin("creation");
    RunningWork::Token extraction = app.runningWork().begin("extraction");

    app.terminate();
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(shell.quitCount(), 0);
    creation.release();
    EXPECT_EQ(shell.quitCount(), 0) << "one piece of work still runs";
    extraction.release();
    EXPECT_EQ(shell.quitCount(), 1);
}

// The wait ends with the stop, not with the work: a granted quit asks every running work
// to stop, and work that begins while Kelvra ends is stopped as it starts.
TEST(QuitRules, AGrantedQuitStopsRunningWorkAndWaitsForTheStop) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    bool extractionStopped = false;
    RunningWork::Token extraction =
        app.runningWork().begin("extraction", [&] { extractionStopped = true; });

    app.terminate();
    EXPECT_TRUE(extractionStopped);
    bool listingStopped = false;
    RunningWork::Token listing = app.runningWork().begin("listing", [&] { listingStopped = true; });
    EXPECT_TRUE(listingStopped);
    extraction.release();
    EXPECT_EQ(shell.quitCount(), 0) << "the listing has not ended yet";
    listing.release();
    EXPECT_EQ(shell.quitCount(), 1);
}

// A run dispatched a moment before a granted quit, whose worker may not have started yet,
// is stopped by the quit itself: not by its page going (this page is in no window and
// stays), nor by the end of the process. It writes nothing.
TEST(QuitRules, ARunDispatchedJustBeforeAQuitIsStoppedByTheQuit) {
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/dispatched");
    const QString archive = folder + QStringLiteral("/small.zip");
    const QString destination = folder + QStringLiteral("/out");
    QDir().mkpath(destination);
    ASSERT_TRUE(testsupport::writeFile(archive, rawzip::zipOf({{"a.txt", "a"}, {"b.txt", "b"}})));
    ShellHarness shell;
    OrdaneDetailViewController page;
    page.sheetEndPauseMs = 0;
    page.openArchive(archive);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page.isReaderRunning(); }, 10000));
    ASSERT_EQ(page.ordaner()->root()->children().size(), 2);

    page.extractToDestination(destination);
    shell.delegate().terminate();
    ASSERT_TRUE(shell.waitForQuit(10000));
    platform::dispatch::waitForGlobalQueue(10000);
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// An instance that is ending takes no more requests, even while it waits for its work:
// the next start becomes the instance instead of showing a window that goes with it.
TEST(QuitRules, AGrantedQuitStopsTakingRequestsAtOnce) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/ending");
    platform::InstanceChannel channel(socket);
    ASSERT_TRUE(channel.listen([&](const platform::InstanceRequest& r) { app.handleInstanceRequest(r); }));
    QObject::connect(&app, &AppDelegate::quitGranted, &channel, &platform::InstanceChannel::close);
    RunningWork::Token work = app.runningWork().begin("creation");
    // A launch that connected before the quit and sends its request after it.
    QLocalSocket early;
    early.connectToServer(socket);
    ASSERT_TRUE(early.waitForConnected(1000));
    ShellHarness::settle();

    app.terminate();
    EXPECT_EQ(shell.quitCount(), 0);
    EXPECT_FALSE(channel.isListening());
    EXPECT_EQ(platform::InstanceChannel::send(socket, {{shell.archive("late.zip")}, {}, {}, {}}, 1000),
              platform::InstanceChannel::SendResult::NoInstance);
    early.write(platform::InstanceChannel::encode({{shell.archive("early.zip")}, {}, {}, {}}));
    early.waitForBytesWritten(1000);
    ShellHarness::settle();
    EXPECT_TRUE(early.state() == QLocalSocket::UnconnectedState || early.waitForDisconnected(2000));
    EXPECT_FALSE(early.readAll().contains('A')) << "acknowledged by an instance that is ending";
    ShellHarness::settle();
    EXPECT_TRUE(app.mainWindowControllers().isEmpty());
    work.release();
    EXPECT_EQ(shell.quitCount(), 1);
}

// A stand-in 7zz that writes its archive slowly and never finishes by itself; it notes
// its process id where the test can find it.
QString slowSevenZip(const QString& resources, const QString& pidFile) {
    const QString path = resources + QStringLiteral("/7Zip/7zz");
    const QByteArray script = "#!/bin/sh\n"
                              "out=; prev=\n"
                              "for a; do out=$prev; prev=$a; done\n"
                              "echo $$ > '" + QFile::encodeName(pidFile) + "'\n"
                              "while :; do echo chunk >> \"$out\"; sleep 0.05; done\n";
    testsupport::writeFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList entriesStartingWith(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The window goes while its tool writes: the quit that follows waits until the tool and
// its whole process group are gone and nothing of the archive or its folders is left.
TEST(QuitRules, ClosingACompressWindowMidRunStopsItsToolAndLeavesNothing) {
    const QString root = testsupport::sandboxRoot() + QStringLiteral("/midrun");
    const QString pidFile = root + QStringLiteral("/tool.pid");
    slowSevenZip(root + QStringLiteral("/resources"), pidFile);
    const QByteArray oldResources = qgetenv("KELVRA_RESOURCES");
    qputenv("KELVRA_RESOURCES", QFile::encodeName(root + QStringLiteral("/resources")));
    const QString source = root + QStringLiteral("/source.txt");
    ASSERT_TRUE(testsupport::writeFile(source, "some text"));
    QDir().mkpath(root + QStringLiteral("/out"));
    const QString destination = root + QStringLiteral("/out/run.7z");

    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    MainWindowController* window = app.addMainWindow(QPointF(0, 0), AppMode::compress);
    auto* page = qobject_cast<CompressionDetailViewController*>(window->mainViewController()->contentPage());
    ASSERT_NE(page, nullptr);
    page->addSources({QUrl::fromLocalFile(source)});
    page->compressView()->selectFormat(QStringLiteral("7z"));
    page->startCompression(QUrl::fromLocalFile(destination));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, 15000));
    const pid_t tool = pid_t(testsupport::readFile(pidFile).trimmed().toInt());
    ASSERT_GT(tool, 0);

    window->close_clickWithSender();
    const bool quit = shell.waitForQuit(20000);
    qputenv("KELVRA_RESOURCES", oldResources);
    ASSERT_TRUE(quit);
    EXPECT_EQ(shell.quitCount(), 1);
    // Nothing the quit could orphan: the tool was reaped before the quit was granted.
    EXPECT_NE(::kill(tool, 0), 0);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_EQ(entriesStartingWith(root + QStringLiteral("/out"), QStringLiteral(".kelvra")), QStringList());
    EXPECT_EQ(entriesStartingWith(QDir::tempPath(), QLatin1String(StagingDirectory::folderPrefix)), QStringList());
    EXPECT_EQ(entriesStartingWith(platform::itemReplacementCacheFolder(),
                                  QLatin1String(platform::itemReplacementPrefix)),
              QStringList());
}

// The session's end is never refused: not by open windows, a request in hand or a
// refusal rule; it still waits for running work.
struct SessionEndCase {
    const char* name;
    std::function<void(AppDelegate&)> endSession;
};

class SessionEndTest : public ::testing::TestWithParam<SessionEndCase> {};

TEST_P(SessionEndTest, EndsInAnOrderlyQuit) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    TerminationSignals signalWatcher;
    ASSERT_TRUE(signalWatcher.isInstalled());
    QObject::connect(&signalWatcher, &TerminationSignals::terminationRequested, &app,
                     &AppDelegate::terminateForSession);
    app.addMainWindow(QPointF(0, 0), AppMode::ordane);
    app.addMainWindow(QPointF(0, 0), AppMode::compress);
    app.setIsHandlingFinderURL(true);
    auto work = std::make_unique<RunningWork::Token>(app.runningWork().begin("creation"));

    GetParam().endSession(app);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.isTerminating(); }));
    EXPECT_TRUE(app.mainWindowControllers().isEmpty());
    EXPECT_EQ(shell.quitCount(), 0) << "running work ends first";
    work.reset();
    EXPECT_EQ(shell.quitCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEndTest,
                         ::testing::Values(SessionEndCase{"Sigterm", [](AppDelegate&) { ::raise(SIGTERM); }},
                                           SessionEndCase{"DesktopQuit",
                                                          [](AppDelegate&) {
                                                              QEvent quit(QEvent::Quit);
                                                              QCoreApplication::sendEvent(qApp, &quit);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuitRules, AFlowThatEndsWithoutAWindowQuits) {
    ShellHarness shell;
    // A panel that the user cancels, with nothing else on screen and nothing pending.
    auto* panel = new QDialog;
    panel->show();
    ShellHarness::settle();
    panel->hide();
    EXPECT_TRUE(shell.waitForQuit());
    delete panel;
}

TEST(QuitRules, AFlowEndingWhileSomethingIsPendingDoesNotQuit) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    app.setIsHandlingFinderURL(true);
    app.flowDidEnd();
    EXPECT_EQ(shell.quitCount(), 0);

    // Once the request is done and its flow reports the end, nothing is left: quit.
    app.setIsHandlingFinderURL(false);
    {
        RunningWork::Token work = app.runningWork().begin("extraction");
        app.flowDidEnd();
        EXPECT_EQ(shell.quitCount(), 0);
    }
    // The end of the last running work is the end of a flow too.
    EXPECT_TRUE(shell.waitForQuit());
}

TEST(QuitRules, TheLaunchWaitForTheDropWindowIsNotAnEnd) {
    ShellHarness shell({.fileDropWindowDelay = 200});
    shell.launch();
    shell.delegate().flowDidEnd();
    EXPECT_EQ(shell.quitCount(), 0);
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return shell.delegate().fileDropWindowController()->isVisible(); }));
    EXPECT_EQ(shell.quitCount(), 0);
}

TEST(QuitRules, ClosingTheDropWindowWithoutAChoiceQuits) {
    ShellHarness shell;
    shell.delegate().showFileDropWindow();
    shell.delegate().fileDropWindowController()->close();
    EXPECT_EQ(shell.quitCount(), 1);
}

} // namespace
