// The file manager's requests: which windows they open, and the flags that keep a second
// request out while one opens and keep Kelvra from quitting until each has ended. The
// browser page's end of an open is played by calling its completion or failure report.

#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/FakeScheduler.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Percent-encoding also covers "/", "&" and "?", so "/a b" goes in as "%2Fa%20b" and the path
// stays one query value. The encoded text is plain ASCII, so fromLatin1 loses nothing.
QString requestURL(const QString& host, const QString& path) {
    return QStringLiteral("ordane://%1?path=%2")
        .arg(host, QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

class Router : public ::testing::Test {
public:
    // With the test's clock in place, the wait for queued files shows up in clock.delays() and
    // ends when a test calls clock.fire(), not as time passes.
    void SetUp() override { app().pendingRequests().setScheduler(&clock); }
    // The clock goes before the shell: the queue must not cancel a flush on it after that.
    void TearDown() override { app().pendingRequests().setScheduler(nullptr); }

    AppDelegate& app() { return shell.delegate(); }
    // As the file-manager host hands requests over: they act without asking.
    void request(const QString& url) { app().handleFinderURL(url, {}, requests::RequestOrigin::fileManager); }
    // Gives null for an index past the end, because value() then yields a null pointer and
    // browser() passes it on, and also for a window whose content page is of another type. Assert
    // the window count before using the result.
    OrdaneDetailViewController* page(int index) {
        return ShellHarness::browser(shell.mainWindows().value(index));
    }
    // EXPECT_FALSE(opening()) proves both flags clear, while EXPECT_TRUE(opening()) proves only
    // that at least one is set.
    bool opening() { return app().isOpeningFinderWindow() || app().isHandlingFinderURL(); }

    ShellHarness shell;
    platform::ScriptedPresenter presenter;
    FakeScheduler clock;
};

struct FlowCase {
    // Becomes the last part of the test's name, so googletest wants letters, digits or underscores
    // and no duplicates within the suite.
    const char* name;
    const char* host;
    // Plays the rest of the flow once the request opened its window.
    std::function<void(Router&)> finish;
};

class RouterFlow : public Router, public ::testing::WithParamInterface<FlowCase> {};

// Three requests in turn: the first stays open while a second request and a quit are tried, the
// case's finish() ends it, the second then runs and is ended by a failure report, and a third
// shows that the flags are clear for new work and for the quit.
TEST_P(RouterFlow, HoldsOtherRequestsUntilItEndsThenLetsKelvraQuit) {
    const QString archive = shell.archive("first.zip");
    // Shown first, since the later check that the request hides it would otherwise prove nothing.
    app().showFileDropWindow();
    ASSERT_TRUE(app().fileDropWindowController()->isVisible());

    const QString host = QString::fromLatin1(GetParam().host);
    // A compress request names a format as well, so it has a URL of its own; the ZIP file just
    // made serves as the source to pack.
    request(host == QLatin1String("compress")
                ? QStringLiteral("ordane://compress?format=7z&path=%1").arg(archive)
                : requestURL(host, archive));
    EXPECT_TRUE(app().isOpeningFinderWindow());
    EXPECT_TRUE(app().isHandlingFinderURL());
    EXPECT_TRUE(app().hasHandledFinderURL());
    EXPECT_TRUE(app().isOpenFileLaunch());
    EXPECT_FALSE(app().fileDropWindowController()->isVisible()) << "the drop window is ordered out";
    ASSERT_EQ(shell.mainWindows().size(), 1);

    const QString second = shell.archive("second.zip");
    request(requestURL(QStringLiteral("extract-here"), second));
    EXPECT_EQ(shell.mainWindows().size(), 1) << "it waits while the first one opens";
    app().terminate();
    EXPECT_EQ(shell.quitCount(), 0) << "no quit while a request opens";
    ASSERT_EQ(shell.mainWindows().size(), 1) << "and its window stays";

    GetParam().finish(*this);
    // The waiting request starts from the event loop, so its window can be counted only after
    // this.
    ShellHarness::settle();
    ASSERT_EQ(shell.mainWindows().size(), 2) << "the waiting request runs once the first has ended";
    EXPECT_EQ(page(1)->path(), second);
    EXPECT_TRUE(opening());
    // The report clears both flags before it returns: nothing is settled between this call and the
    // two checks.
    page(1)->archiveOpenFailed(10);
    EXPECT_FALSE(app().isOpeningFinderWindow());
    EXPECT_FALSE(app().isHandlingFinderURL());
    request(requestURL(QStringLiteral("open"), shell.archive("third.zip")));
    EXPECT_EQ(shell.mainWindows().size(), 3) << "the next request is taken";
    // An "open" request ends one turn after its window appears; without this the third request
    // would still hold the quit back.
    ShellHarness::settle();
    app().terminate();
    EXPECT_TRUE(shell.waitForQuit());
}

// The two extract hosts end through a report from the page, and "extract-to" after a successful
// open also needs its folder panel answered. "open" and "compress" need no report and end once the
// event loop has turned.
INSTANTIATE_TEST_SUITE_P(
    Hosts, RouterFlow,
    ::testing::Values(
        FlowCase{"ExtractHereOpened", "extract-here",
                 [](Router& r) { r.page(0)->archiveOpenedCompletion(); }},
        FlowCase{"ExtractHereFailed", "extract-here", [](Router& r) { r.page(0)->archiveOpenFailed(10); }},
        FlowCase{"ExtractToCancelled", "extract-to",
                 [](Router& r) {
                     r.page(0)->archiveOpenedCompletion();
                     EXPECT_TRUE(r.opening()) << "until the folder sheet ends";
                     // ASSERT in a lambda leaves only the lambda: a failure here is recorded, but
                     // the test body goes on.
                     ASSERT_TRUE(r.presenter.finishPanel({platform::ModalResponse::Cancel, {}}));
                     ShellHarness::settle();
                 }},
        FlowCase{"ExtractToFailed", "extract-to", [](Router& r) { r.page(0)->archiveOpenFailed(15); }},
        FlowCase{"Open", "open", [](Router&) { ShellHarness::settle(); }},
        FlowCase{"Compress", "compress", [](Router&) { ShellHarness::settle(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Router, ExtractToAsksForAFolderBesideTheArchiveOnItsWindowAndKeepsTheWindowOnCancel) {
    const QString archive = shell.archive("chosen.zip");
    request(requestURL(QStringLiteral("extract-to"), archive));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_TRUE(presenter.panels().isEmpty()) << "not before the archive opened";
    page(0)->archiveOpenedCompletion();
    ASSERT_EQ(presenter.panels().size(), 1);
    const platform::ScriptedPresenter::PanelRequest& asked = presenter.panels()[0];
    EXPECT_EQ(asked.panel.kind, platform::FilePanel::Kind::Open);
    EXPECT_FALSE(asked.panel.canChooseFiles);
    EXPECT_TRUE(asked.panel.canChooseDirectories);
    EXPECT_FALSE(asked.panel.allowsMultipleSelection);
    EXPECT_TRUE(asked.panel.canCreateDirectories);
    // For ".../archives/chosen.zip" the panel starts in ".../archives".
    EXPECT_EQ(asked.panel.directoryURL.toLocalFile(), QFileInfo(archive).absolutePath());
    EXPECT_EQ(asked.window.data(), shell.mainWindows()[0]->window());

    ASSERT_TRUE(presenter.finishPanel({platform::ModalResponse::Cancel, {}}));
    ShellHarness::settle();
    EXPECT_FALSE(opening());
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_TRUE(shell.mainWindows()[0]->window()->isVisible());
}

TEST_F(Router, AFailedOpenLeavesNoCompletionForTheNextArchiveOfThatWindow) {
    request(requestURL(QStringLiteral("extract-here"), shell.archive("broken.zip")));
    // Checks that the request did set a completion; otherwise the last check would pass without
    // anything having been cleared.
    ASSERT_TRUE(page(0)->archiveOpenedCompletion);
    page(0)->archiveOpenFailed(10);
    EXPECT_FALSE(opening());
    EXPECT_FALSE(page(0)->archiveOpenedCompletion) << "a later open in this window extracts nothing";
}

TEST_F(Router, AWindowClosedWhileItsArchiveOpensEndsTheRequest) {
    request(requestURL(QStringLiteral("extract-to"), shell.archive("closed.zip")));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    // Neither report of the page is played here, so the close alone has to end the request. Nor is
    // terminate() called: the quit follows from the last window closing, and a flag left set would
    // hold it back.
    shell.mainWindows()[0]->close_clickWithSender();
    ShellHarness::settle();
    EXPECT_FALSE(opening());
    EXPECT_TRUE(shell.waitForQuit()) << "no window left and nothing pending";
}

TEST_F(Router, ExtractHereOpensABrowserWindowWhateverTheActionSetting) {
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    settings.set(platform::keys::archiveActionType, 1);
    // The settings object is shared by the whole process, and a failed ASSERT returns early, so a
    // scope guard puts 0 back on each way out.
    const auto restore = qScopeGuard([&] { settings.set(platform::keys::archiveActionType, 0); });
    request(requestURL(QStringLiteral("extract-here"), shell.archive("here.zip")));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_TRUE(page(0)->archiveOpenedCompletion) << "the router's own flow, no direct extraction";
    EXPECT_TRUE(opening());
}

TEST_F(Router, AnOpenRequestShowsTheArchiveOneTurnLaterEvenInASecondWindow) {
    const QString archive = shell.archive("twice.zip");
    // The archive already has a window before the request comes, which shows that "open" makes a
    // second one instead of reusing the first.
    app().openArchive(archive);
    request(requestURL(QStringLiteral("open"), archive));
    ASSERT_EQ(shell.mainWindows().size(), 2);
    EXPECT_TRUE(page(1)->path().isEmpty());
    ShellHarness::settle();
    EXPECT_EQ(page(1)->path(), archive);
    EXPECT_FALSE(opening());
}

TEST_F(Router, ACompressRequestWithPathsOpensOneWindowWithItsSourcesAndFormat) {
    // The space and the "&" test the decoding: left unencoded, the "&" would end the path value
    // after "/a b".
    const QString a = testsupport::sandboxRoot() + QStringLiteral("/a b&c");
    const QString b = testsupport::sandboxRoot() + QStringLiteral("/d");
    QDir().mkpath(a);
    testsupport::writeFile(b, "d");
    // Both values go into one arg() call, which fills the markers in a single pass. With chained
    // calls the second would take the "%2" of an encoded "%2F" in the first path for its own
    // marker.
    request(QStringLiteral("ordane://compress?format=tar&path=%1&path=%2")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(a)), b));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    ShellHarness::settle();
    auto* page = qobject_cast<CompressionDetailViewController*>(
        shell.mainWindows()[0]->mainViewController()->contentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->sources().size(), 2);
    // cleanPath drops the trailing slash that a folder's URL may carry.
    EXPECT_EQ(QDir::cleanPath(page->sources()[0].toLocalFile()), a);
    EXPECT_EQ(page->sources()[1].toLocalFile(), b);
    EXPECT_EQ(page->compressView()->selectedFormat(), ArchiveFormat::tar);
    EXPECT_FALSE(opening());
    EXPECT_TRUE(clock.delays().isEmpty()) << "nothing waits";
}

struct NoArchiveCase {
    const char* name;
    // A function, not a string, because the cases are built when the tests are registered; the
    // sandbox path and the FIFO are then made only when the test runs.
    std::function<QString()> url;
};

class RouterWithoutArchive : public Router, public ::testing::WithParamInterface<NoArchiveCase> {};

// A known host with an unusable path still counts as a handled request, yet it must leave no flag
// set, or the next request would wait for good.
TEST_P(RouterWithoutArchive, OpensNoWindowAndStaysReady) {
    request(GetParam().url());
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_FALSE(opening());
    EXPECT_TRUE(app().hasHandledFinderURL());
    request(requestURL(QStringLiteral("open"), shell.archive("next.zip")));
    EXPECT_EQ(shell.mainWindows().size(), 1) << "ready for the next request";
}

// A path that exists but is neither a regular file nor a folder, with a .zip name so that the
// ending is no ground for refusal. Opening a FIFO to read normally blocks until a writer comes, so
// it must be turned away before that.
QString fifo() {
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/fifo.zip");
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RouterWithoutArchive,
    ::testing::Values(
        NoArchiveCase{"ExtractHereWithoutQuery", [] { return QStringLiteral("ordane://extract-here"); }},
        NoArchiveCase{"RelativePath", [] { return QStringLiteral("ordane://extract-to?path=a.zip"); }},
        NoArchiveCase{"Folder",
                      [] { return requestURL(QStringLiteral("open"), testsupport::sandboxRoot()); }},
        NoArchiveCase{"Fifo", [] { return requestURL(QStringLiteral("extract-here"), fifo()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Scheme and host must match exactly, including case. QUrl lowercases both while parsing, so the
// difference shows only in the text as received. "ordane:open" has no "//" and therefore no host.
TEST_F(Router, OtherSchemesAndHostsChangeNothing) {
    for (const char* text : {"ORDANE://open?path=/a.zip", "ordane://Open?path=/a.zip",
                             "ordane://delete?path=/a", "http://open?path=/a.zip", "ordane:open"}) {
        request(QString::fromLatin1(text));
        // The same text through the second entry point, which must ignore it as well.
        app().handleGetURLEvent(QString::fromLatin1(text));
    }
    ShellHarness::settle();
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    // Unlike a known host with a bad path, these leave even the handled flag unset.
    EXPECT_FALSE(app().hasHandledFinderURL());
    EXPECT_FALSE(app().isOpenFileLaunch());
    EXPECT_FALSE(opening());
}

// Of the five entries, the plain path and the file URL go to the queue, the request URL to the
// router, and the sftp and upper-case ones open nothing.
TEST_F(Router, OneDeliveryRoutesItsRequestURLAfterAHopAndQueuesItsFiles) {
    const QString a = shell.archive("path.zip");
    const QString b = shell.archive("url.zip");
    const QString c = shell.archive("requested.zip");
    app().handleOpenRequest({a, QUrl::fromLocalFile(b).toString(), requestURL(QStringLiteral("open"), c),
                             QStringLiteral("sftp://host/remote.zip"),
                             QStringLiteral("ORDANE://open?path=/x.zip")});
    EXPECT_TRUE(shell.mainWindows().isEmpty()) << "the request URL waits for its hop";
    EXPECT_EQ(clock.delays(), (QList<double>{0.5})) << "both files in one wait";
    // Turns the event loop but not the test's clock, so only the request URL opens its window
    // here.
    ShellHarness::settle();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_EQ(page(0)->path(), c);
    ASSERT_TRUE(clock.fire());
    // One window from the request and two from the files, which follow in the order delivered.
    ASSERT_EQ(shell.mainWindows().size(), 3);
    EXPECT_EQ(page(1)->path(), a);
    EXPECT_EQ(page(2)->path(), b);
}

} // namespace
