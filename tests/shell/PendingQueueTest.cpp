// Files and command files opened with Kelvra: the short wait that collects them and what
// its end does, with time held still by a fake scheduler.

#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/FakeScheduler.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A folder the compress page lists carries a trailing "/".
QStringList paths(const QList<QUrl>& urls) {
    // cleanPath drops the trailing slash, so "/sources/one/" compares equal to "/sources/one".
    // Order and duplicates are kept, which lets tests check both.
    QStringList all;
    for (const QUrl& url : urls)
        all.append(QDir::cleanPath(url.toLocalFile()));
    return all;
}

// The queue schedules its flush on the fake clock, so nothing queued is acted on until a test
// calls flush(). The clock's delays() keeps a record of each wait asked for, including those
// cancelled later, and so tells which kind of arrival the queue saw.
class PendingQueue : public ::testing::Test {
protected:
    void SetUp() override { app().pendingRequests().setScheduler(&clock); }
    // The clock goes before the shell: the queue must not cancel a flush on it after that.
    void TearDown() override { app().pendingRequests().setScheduler(nullptr); }

    AppDelegate& app() { return shell.delegate(); }
    // As the file-manager host hands them over: a compression they make acts without asking.
    // Returns once their command files have been read.
    void handOver(const QStringList& paths) {
        app().handleOpenRequest(paths, requests::RequestOrigin::fileManager);
        // A failure here leaves only this helper; the test body still runs on.
        ASSERT_TRUE(shell.readRequests());
    }
    void handOver(const QString& path) { handOver(QStringList{path}); }

    // A folder to compress, made once per name.
    QString source(const QString& name) {
        const QString path = testsupport::sandboxRoot() + QStringLiteral("/sources/") + name;
        QDir().mkpath(path);
        testsupport::writeFile(path + QStringLiteral("/file.txt"), "content");
        return path;
    }

    // A command file as the extension writes it.
    QString commandFile(const QString& format, const QStringList& sources, const QString& name = {}) {
        // Paths go into the JSON unescaped, so source names must hold no quote or backslash. An
        // empty list gives "sources":[], which several tests use for a command file that names a
        // format only.
        QStringList items;
        for (const QString& path : sources)
            items.append(QStringLiteral(R"({"path":"%1"})").arg(path));
        // Both values are filled in by one arg() call, so a percent sign in a path is not taken
        // for a placeholder.
        const QString json =
            QStringLiteral(R"({"format":"%1","sources":[%2]})").arg(format, items.join(QLatin1Char(',')));
        const QString folder = testsupport::sandboxRoot() + QStringLiteral("/commands");
        QDir().mkpath(folder);
        // The counter moves only when no name is given: the first such file is compress-1, the
        // next compress-2. Two command files in one test therefore never overwrite each other.
        const QString path =
            folder + QLatin1Char('/') +
            (name.isEmpty() ? QStringLiteral("compress-%1.pextorcommand").arg(++files_) : name);
        testsupport::writeFile(path, json.toUtf8());
        return path;
    }

    // The flush whose time has come, and the window work it queued.
    void flush() {
        // Each new arrival has to cancel the wait before it. Three arrivals leave three entries in
        // delays() but one live item; a second live one would mean a flush that could run twice.
        ASSERT_EQ(clock.liveCount(), 1) << "one flush pending";
        ASSERT_TRUE(clock.fire());
        // Firing the clock only runs the flush itself; the windows it asks for may appear on a
        // later turn of the event loop.
        ShellHarness::settle();
    }

    // Gives null both when there is no such window and when its page is not a compress page, so
    // tests check the window count or the pointer before relying on it.
    CompressionDetailViewController* compressPage(int index) {
        const QList<MainWindowController*> windows = shell.mainWindows();
        if (index >= windows.size())
            return nullptr;
        return qobject_cast<CompressionDetailViewController*>(
            windows[index]->mainViewController()->contentPage());
    }

    ShellHarness shell;
    FakeScheduler clock;
    int files_ = 0;
};

TEST_F(PendingQueue, ArchivesArrivingCloseTogetherOpenOneWindowEachInArrivalOrder) {
    // Five paths arrive through three forms of the call, with a and b each given twice. The list
    // a, b, a, c, b must shrink to a, b, c, keeping the first place of each.
    const QString a = shell.archive("a.zip"), b = shell.archive("b.zip"), c = shell.archive("c.zip");
    EXPECT_TRUE(app().application(a));
    app().application(QStringList{b, a});
    app().application(QList<QUrl>{QUrl::fromLocalFile(c), QUrl::fromLocalFile(b)});
    EXPECT_TRUE(shell.mainWindows().isEmpty()) << "nothing opens before the wait ends";
    // One wait per call, not per file: the calls carry one, two and two paths, and each restarts
    // the 0.5.
    EXPECT_EQ(clock.delays(), (QList<double>{0.5, 0.5, 0.5}));
    flush();
    QStringList shown;
    for (MainWindowController* window : shell.mainWindows())
        shown.append(ShellHarness::browser(window)->path());
    EXPECT_EQ(shown, (QStringList{a, b, c})) << "each archive once, in the order it came";
    EXPECT_TRUE(app().isOpenFileLaunch());
}

TEST_F(PendingQueue, ACommandFileWithSourcesOpensOneCompressWindowSoon) {
    const QString one = source("one"), two = source("two");
    handOver(commandFile("tar", {one, two}));
    // With its sources already known the request needs only 0.15, against 0.5 for plain archives
    // and 1.0 for a command file that names no sources.
    EXPECT_EQ(clock.delays(), (QList<double>{0.15}));
    EXPECT_TRUE(app().isOpenFileLaunch());
    EXPECT_TRUE(app().hasHandledFinderURL());
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    CompressionDetailViewController* page = compressPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(paths(page->sources()), (QStringList{one, two}));
    EXPECT_EQ(page->compressView()->selectedFormat(), ArchiveFormat::tar);
    // Both flags must be down once the window is open, since either one left up makes the delegate
    // refuse to quit.
    EXPECT_FALSE(app().isHandlingFinderURL());
    EXPECT_FALSE(app().isOpeningFinderWindow());
}

// A command file near the size cap, its sources written as short as a path gets.
QString largeCommandFile(const QString& path, int count, int first) {
    // Numbers are written in base 36 to keep paths short: 46656 becomes "1000", and the largest
    // used here, 115999, still has four digits. Such an entry takes 16 bytes plus a comma, so
    // 58000 of them come to about 986000 bytes.
    QByteArray json = R"({"format":"zip","sources":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            json += ',';
        json += R"({"path":"/)" + QByteArray::number(first + i, 36) + R"("})";
    }
    // The first source once more: one entry in the list, not two.
    json += R"(,{"path":"/)" + QByteArray::number(first, 36) + R"("}]})";
    // This check does not stop the function: a file over the cap is still written, and the test
    // would then fail again further on.
    EXPECT_LE(json.size(), requests::maximumCommandFileSize);
    testsupport::writeFile(path, json);
    return path;
}

// Tens of thousands of sources are checked for duplicates in one pass each, in the queue
// and on the compress page; sources beyond what one compression takes are refused, saying so.
TEST_F(PendingQueue, ALargeCommandFileIsQuickAndTooManySourcesAreRefused) {
    platform::ScriptedPresenter presenter;
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/large");
    QDir().mkpath(folder);
    QElapsedTimer timer;
    // Real time, unlike the queue's own wait, which the fake clock ends at once. It covers writing
    // the file, reading it, the flush and the filling of the page.
    timer.start();
    handOver(largeCommandFile(folder + QStringLiteral("/first.pextorcommand"), 58000, 0));
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    // The rows join in batches on the page's own pace.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !compressPage(0)->isAddingSources(); }, 20000));
    // A sanity bound, far above the target (bench/command_file.sh) and far below the
    // minute the quadratic checks took.
    EXPECT_LT(timer.elapsed(), 20000);
    // The file holds 58001 entries, the last repeating the first, so 58000 shows that the repeat
    // was dropped.
    EXPECT_EQ(compressPage(0)->sources().size(), 58000);

    // These are the first file's sources again, yet they are accepted: duplicates are looked for
    // among what is pending, not in a window that is already open.
    handOver(largeCommandFile(folder + QStringLiteral("/second.pextorcommand"), 58000, 0));
    // Numbering starts at 58000, so nothing overlaps with the second file. Together they would
    // make 116000, over the limit of 100000.
    handOver(largeCommandFile(folder + QStringLiteral("/third.pextorcommand"), 58000, 58000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presenter.alerts().isEmpty(); }));
    EXPECT_EQ(presenter.alerts().first().alert.messageText, QStringLiteral("Too many items to compress"));
    EXPECT_EQ(presenter.alerts().first().alert.informativeText,
              QStringLiteral("The request names 116000 items; one archive can be made from at most 100000."));
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !compressPage(1)->isAddingSources(); }, 20000));
    // The file that goes over the limit is refused whole. Filling up to the limit would have given
    // 100000 here.
    EXPECT_EQ(compressPage(1)->sources().size(), 58000) << "the second file's sources, the third refused";
}

// A format without sources gets a longer wait, in case sources still follow. When none come, the
// flush drops the format and clears the flags, and because no main window is open it shows the
// drop window instead.
TEST_F(PendingQueue, ACommandFileWithoutSourcesEndsAtTheDropWindow) {
    handOver(commandFile("7z", {}));
    EXPECT_EQ(clock.delays(), (QList<double>{1.0}));
    flush();
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_TRUE(app().fileDropWindowController()->isVisible());
    EXPECT_FALSE(app().isOpenFileLaunch());
    EXPECT_FALSE(app().hasHandledFinderURL());
    EXPECT_FALSE(app().pendingFinderCompressionFormat().has_value());
}

TEST_F(PendingQueue, WithAMainWindowOpenTheGivenUpCompressionStillEndsTheRequest) {
    app().addMainWindow(QPointF(0, 0), AppMode::ordane);
    // The request URL carries a format but no sources, so it raises the handling flag and starts
    // the longest wait, 3.0, for a command file to follow.
    app().handleFinderURL(QStringLiteral("ordane://compress?format=7z"), {},
                          requests::RequestOrigin::fileManager);
    EXPECT_TRUE(app().isHandlingFinderURL()) << "waiting for the command file";
    EXPECT_FALSE(app().isOpeningFinderWindow());
    handOver(commandFile("7z", {}));
    // The command file replaces the 3.0 wait with its own 1.0. The flush below accepts only one
    // live item, which proves that the longer wait was cancelled.
    EXPECT_EQ(clock.delays(), (QList<double>{3.0, 1.0}));
    flush();
    EXPECT_FALSE(app().fileDropWindowController()->isVisible());
    EXPECT_FALSE(app().isHandlingFinderURL()) << "nothing else would end it";
    EXPECT_FALSE(app().isOpeningFinderWindow());
    // This is what a leftover flag would cost: while a request counts as in hand, terminate() is
    // refused, and the user could not quit.
    app().terminate();
    EXPECT_TRUE(shell.waitForQuit()) << "quitting is allowed again";
}

// Separate deliveries merge. The sources add up without repeats, so one followed by two, one gives
// one, two, while the format is simply overwritten, tar by zip.
TEST_F(PendingQueue, TwoCommandFilesInTwoDeliveriesCompressTogetherInTheSecondsFormat) {
    const QString one = source("one"), two = source("two");
    handOver(commandFile("tar", {one}));
    handOver(commandFile("zip", {two, one}));
    EXPECT_EQ(clock.delays(), (QList<double>{0.15, 0.15}));
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_EQ(paths(compressPage(0)->sources()), (QStringList{one, two}));
    EXPECT_EQ(compressPage(0)->compressView()->selectedFormat(), ArchiveFormat::zip);
}

// Within a single delivery nothing merges: the second file's source and its format are both
// ignored, unlike the same two files handed over one after the other.
TEST_F(PendingQueue, TwoCommandFilesInOneDeliveryTakeTheFirstOnly) {
    const QString one = source("one"), two = source("two");
    handOver(QStringList{commandFile("zip", {one}), commandFile("tar", {two})});
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_EQ(paths(compressPage(0)->sources()), (QStringList{one}));
    EXPECT_EQ(compressPage(0)->compressView()->selectedFormat(), ArchiveFormat::zip);
}

TEST_F(PendingQueue, ACompressRequestWaitsForItsCommandFileAndArchivesJoinAsSources) {
    const QString one = source("one");
    const QString archive = shell.archive("joins.zip");
    app().handleFinderURL(QStringLiteral("ordane://compress?format=7z"), {},
                          requests::RequestOrigin::fileManager);
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    handOver(archive);
    handOver(commandFile("tar", {one}));
    // The archive gets 0.15 instead of the usual 0.5 because a compression is already pending when
    // it arrives. That pending format also makes it a source rather than something to browse.
    EXPECT_EQ(clock.delays(), (QList<double>{3.0, 0.15, 0.15}));
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1) << "a compress window, no browser window";
    EXPECT_EQ(paths(compressPage(0)->sources()), (QStringList{archive, one}));
    // The command file's tar wins over the 7z that the request URL asked for.
    EXPECT_EQ(compressPage(0)->compressView()->selectedFormat(), ArchiveFormat::tar);
    EXPECT_FALSE(app().isHandlingFinderURL());
}

// Command files are read on a worker; whatever comes meanwhile (another command file,
// an archive, a request URL) is handled after them, in the order it came.
TEST_F(PendingQueue, RequestsThatComeWhileACommandFileIsReadRunAfterItInOrder) {
    const QString one = source("one"), two = source("two");
    const QString archive = shell.archive("joins.zip");
    const QString opened = shell.archive("opened.zip");
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/large");
    QDir().mkpath(folder);
    // Large, so that its read is still under way when the others come.
    app().handleOpenRequest({largeCommandFile(folder + QStringLiteral("/first.pextorcommand"), 58000, 0)},
                            requests::RequestOrigin::fileManager);
    // These two checks must come straight after the call, before the event loop turns: busy, but
    // with no format yet, means the file's content has not been taken in.
    EXPECT_TRUE(app().pendingRequests().isBusy());
    EXPECT_FALSE(app().pendingRequests().pendingFinderCompressionFormat().has_value())
        << "the read does not run on this thread";
    app().handleOpenRequest({commandFile("tar", {one})}, requests::RequestOrigin::fileManager);
    app().application(archive);
    app().handleOpenRequest({commandFile("7z", {two, one})}, requests::RequestOrigin::fileManager);
    app().handleGetURLEvent(QStringLiteral("ordane://open?path=") + opened);
    app().terminate();
    EXPECT_EQ(shell.quitCount(), 0) << "no quit while requests are read";
    // Lets the read finish and then the held requests run one by one: the tar file, the archive,
    // the 7z file and last the request URL.
    ASSERT_TRUE(shell.readRequests());

    // The clock is never fired in this test, so the compression stays in the queue, where its
    // format and sources can be inspected. The only window is the one the request URL opened
    // directly.
    ASSERT_EQ(shell.mainWindows().size(), 1) << "the request URL's window, after the files";
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), opened);
    EXPECT_EQ(app().pendingFinderCompressionFormat(), std::optional<QString>(QStringLiteral("7z")))
        << "the last command file's format";
    const QList<QUrl> pending = app().pendingRequests().pendingFinderCompressionURLs();
    // 58000 from the large file plus one, archive and two. The last command file names one again,
    // and that repeat is not counted.
    ASSERT_EQ(pending.size(), 58003);
    EXPECT_EQ(paths(pending.mid(58000)), (QStringList{one, archive, two}));
}

TEST_F(PendingQueue, AnUndecodableCommandFileGivesItsNamesFormat) {
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/compress-zip-1234.pextorcommand");
    testsupport::writeFile(path, "not json");
    app().application(path);
    ASSERT_TRUE(shell.readRequests());
    // The content cannot be parsed, so the format comes from the middle part of compress-zip-1234.
    // There are no sources to be had, hence the 1.0 wait of a format-only command file.
    EXPECT_EQ(app().pendingFinderCompressionFormat(), std::optional<QString>(QStringLiteral("zip")));
    EXPECT_EQ(clock.delays(), (QList<double>{1.0}));
}

TEST_F(PendingQueue, TheProgramItselfAndUnreadableCommandFilesAreNotQueued) {
    const QString program = QCoreApplication::applicationFilePath();
    app().application(QList<QUrl>{QUrl::fromLocalFile(program)});
    const QString job = testsupport::sandboxRoot() + QStringLiteral("/job.pextorcommand");
    // Valid JSON this time, but without a format, and the name job offers none either. With
    // nothing to go on, the file must not even start a wait.
    testsupport::writeFile(job, "{}");
    app().application(QList<QUrl>{QUrl::fromLocalFile(job)});
    ASSERT_TRUE(shell.readRequests());
    EXPECT_TRUE(clock.delays().isEmpty());
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_FALSE(app().isOpenFileLaunch());
}

TEST_F(PendingQueue, AFifoIsNeverHandedToTheReader) {
    // The .zip ending makes the pipe look like an archive, so a check of the name alone would let
    // it through. Opening a pipe for reading blocks until someone writes to it, and here nobody
    // does.
    const QString fifo = testsupport::sandboxRoot() + QStringLiteral("/pipe.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString archive = shell.archive("beside.zip");
    // Both go in one call, to show that leaving out the pipe does not drop its neighbour.
    app().application(QStringList{fifo, archive});
    flush();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), archive);
}

TEST_F(PendingQueue, OpenedFilesAndBookmarkedSourcesGetAccessRecordedOnce) {
    const QString archive = shell.archive("kept.zip");
    const QString bookmarked = source("bookmarked");
    app().application(archive);
    // The repeat must not take access a second time; the count of 1 checked below depends on it.
    app().application(archive);
    // The plain path and the bookmark point to different places, so the result shows which one was
    // followed.
    FinderCompressionCommand::Source withBookmark{QStringLiteral("/elsewhere"),
                                                  platform::bookmarkData(bookmarked)};
    EXPECT_EQ(app().resolveCommandSource(withBookmark, {}).toLocalFile(), bookmarked);
    // An empty bookmark resolves to nothing: the path is used and access to it asked for.
    const QString plain = source("plain");
    FinderCompressionCommand::Source empty{plain, QByteArray()};
    EXPECT_EQ(app().resolveCommandSource(empty, {}).toLocalFile(), plain);
    // No bookmark at all differs from an empty one: this source is resolved too, but it must not
    // appear in the list of recorded access below.
    FinderCompressionCommand::Source none{source("none"), std::nullopt};
    app().resolveCommandSource(none, {});
    EXPECT_EQ(paths(app().activeSecurityScopedURLs()), (QStringList{archive, bookmarked, plain}));
    EXPECT_EQ(platform::securityScopedAccessCount(archive), 1);

    // Ending the application has to give back what was taken, bringing each count to 0.
    app().applicationWillTerminate();
    EXPECT_EQ(platform::securityScopedAccessCount(archive), 0);
    EXPECT_EQ(platform::securityScopedAccessCount(bookmarked), 0);
}

} // namespace

namespace {

TEST(MainQueueSchedulerTest, ACancelledWorkItemNeverRunsAndTheOtherRunsOnce) {
    MainQueueScheduler scheduler;
    QStringList ran;
    const auto first = scheduler.schedule(0.01, [&] { ran.append(QStringLiteral("first")); });
    scheduler.schedule(0.02, [&] { ran.append(QStringLiteral("second")); });
    // The cancelled item was due first, at 0.01 against 0.02. Had the cancel failed, it would
    // already be in the list when the second one ran.
    scheduler.cancel(first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !ran.isEmpty(); }));
    bool later = false;
    QObject context;
    // Goes on waiting well past both due times, so that a late first or a repeated second would
    // still be caught.
    QTimer::singleShot(50, &context, [&] { later = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return later; }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
    // Cancelling the same item again, long after its time, must do no harm; there is nothing to
    // check except that the call returns.
    scheduler.cancel(first);
}

} // namespace
