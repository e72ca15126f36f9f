// Entries dragged out of the list as staged files, and archives dropped onto the page.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "tests/shell/LargeArchives.h"
#include "tests/window/BrowseFlowsTestSupport.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace {

QStringList fileNames(const QList<QUrl>& urls) {
    QStringList names;
    for (const QUrl& url : urls)
        names << QFileInfo(url.toLocalFile()).fileName();
    return names;
}

// The titles a window takes, in order, empty ones left out.
class TitleLog : public QObject {
public:
    explicit TitleLog(QWidget* window)
        : window_(window) {
        window->installEventFilter(this);
    }
    QStringList titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowTitleChange && !window_->windowTitle().isEmpty())
            titles << window_->windowTitle();
        return false;
    }

private:
    QWidget* window_;
};

// The user's answer when the listing asks for the password.
struct ListingPassword : ZPNeedsArchivePasswordDelegate {
    QString answer;
    QString needsPassword() override { return answer; }
};

class BrowseDrag : public ::testing::Test {
protected:
    OrdaneDetailViewController& page() { return window->page(); }
    QString cache() { return page().ordaner()->cachePath(); }
    // What the list hands a drag that starts on the selected rows.
    std::unique_ptr<QMimeData> startDrag() {
        const QModelIndexList rows = page().outlineView()->selectionModel()->selectedRows();
        return std::unique_ptr<QMimeData>(page().outlineModel()->mimeData(rows));
    }
    // Answers the prompt a drag brought up. The prompt's window takes the keys, as a window
    // manager hands them to a new modal window: the pressed list has the focus before it.
    bool answerDragPrompt(const QString& password) {
        const auto prompt = [&] { return page().findChild<AskForPasswordWindowController*>(); };
        const bool active = testsupport::waitUntil([&] {
            if (!prompt() || !prompt()->window() || !prompt()->window()->isVisible())
                return false;
            prompt()->window()->activateWindow();
            return QApplication::activeWindow() == prompt()->window();
        });
        return active && flowstest::answerPrompt(prompt, password);
    }

    flowstest::Stage stage;
    std::unique_ptr<browsertest::PageWindow> window = std::make_unique<browsertest::PageWindow>();
};

TEST_F(BrowseDrag, theDropTargetsFirstRequestExtractsTheEntriesIntoAPrivateFolder) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    window->select({"docs", "b.txt"});
    const std::unique_ptr<QMimeData> drag = startDrag();
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->formats(), QStringList{"text/uri-list"});
    EXPECT_EQ(page().draggingNum, 2);
    // Nothing is written for a drag that is never dropped.
    EXPECT_TRUE(flowstest::stagingFolders(cache()).isEmpty());

    const QList<QUrl> urls = drag->urls();
    EXPECT_EQ(fileNames(urls), (QStringList{"docs", "b.txt"}));
    const QStringList folders = flowstest::stagingFolders(cache());
    ASSERT_EQ(folders.size(), 1);
    const QString staged = cache() + "/" + folders.first();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(staged).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const QUrl& url : urls)
        EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), staged);
    EXPECT_EQ(QFileInfo(staged + "/b.txt").size(), 2000);
    EXPECT_EQ(QFileInfo(staged + "/docs/inner/deep.txt").size(), 20);

    // Asked again, the same files: the entries are extracted once per drag.
    EXPECT_EQ(drag->urls(), urls);
    EXPECT_EQ(flowstest::stagingFolders(cache()).size(), 1);
}

TEST_F(BrowseDrag, theParentRowIsNeitherDraggedNorCounted) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    window->doubleClick("docs");
    ASSERT_EQ(window->names().first(), "..");
    EXPECT_FALSE(page().outlineModel()->flags(window->rowOf("..")) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(page().outlineModel()->flags(window->rowOf("readme.txt")) & Qt::ItemIsDragEnabled);

    window->select({"..", "readme.txt", "export"});
    const std::unique_ptr<QMimeData> drag = startDrag();
    ASSERT_TRUE(drag);
    EXPECT_EQ(page().draggingNum, 2);
    EXPECT_EQ(fileNames(drag->urls()), (QStringList{"export", "readme.txt"}));

    window->select({".."});
    EXPECT_FALSE(startDrag());
}

// The drop target may still be copying when the window closes: the staged files stay for
// a later start's sweep, and the start-up sweep of another instance leaves them alone
// while this one runs.
TEST_F(BrowseDrag, stagedCopiesOutliveThePage) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    window->select({"a.png"});
    const qsizetype before = flowstest::stagingFolders(cache()).size();
    const std::unique_ptr<QMimeData> drag = startDrag();
    const std::unique_ptr<QMimeData> unasked = startDrag();
    const QList<QUrl> urls = drag->urls();
    ASSERT_EQ(urls.size(), 1);
    ASSERT_TRUE(QFileInfo::exists(urls.first().toLocalFile()));
    const QString cacheFolder = cache();

    window.reset();
    EXPECT_TRUE(QFileInfo::exists(urls.first().toLocalFile()));
    EXPECT_EQ(flowstest::stagingFolders(cacheFolder).size(), before + 1);

    // What an instance that ended left behind goes; this instance's drag folder stays.
    const QString stale = cacheFolder + "/" + ZPExtractArchive::readerFolderPrefix + "drag-stale";
    ASSERT_TRUE(QDir().mkpath(stale + "/0"));
    // The sweep a start runs, kept to this test's own temporary folder.
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(browsertest::freshFolder("sweep-tmp")));
    const QStringList removed = removeTemporaryLeftovers({cacheFolder});
    temporary.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", temporary);
    EXPECT_EQ(removed, QStringList{stale});
    EXPECT_TRUE(QFileInfo::exists(urls.first().toLocalFile()));
    // A target that first asks after the page is gone gets nothing.
    EXPECT_TRUE(unasked->urls().isEmpty());
}

// A drag that cannot wait for a target's request (the password is still to be asked, or
// the selection is large) is staged first, behind the extraction sheet, and goes on once its
// files are there, with the interface running meanwhile, if the hand still holds the button.
// A button let go before then starts nothing (a drag would sit on the pointer unseen until
// the next click): the page says so, and the next drag of the same entries carries the files.
TEST_F(BrowseDrag, aDragThatMustBeStagedFirstGoesOnOnceTheFilesAreThere) {
    const QString archive = browsertest::freshFolder("drag") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}, {"open.txt", "plain words"}},
                                    {"right", false}));
    const struct {
        const char* name;
        QString password;
        qint64 stageBefore;
        const char* entry;
        QByteArray content;
        bool held;
    } cases[] = {
        {"password to ask", "", 32 * 1024 * 1024, "secret.txt", "hidden words", true},
        {"large selection", "right", 1, "open.txt", "plain words", true},
        {"button let go at the prompt", "", 32 * 1024 * 1024, "secret.txt", "hidden words", false},
        {"large selection, button let go", "right", 1, "open.txt", "plain words", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<browsertest::PageWindow>();
        ASSERT_TRUE(window->show(archive));
        page().ordaner()->setPassword(c.password);
        page().stageBeforeDragBytes = c.stageBefore;
        QList<QList<QUrl>> drags;
        page().stagedDragStarter = [&](QDrag* drag) {
            drags << drag->mimeData()->urls();
            drag->deleteLater();
        };
        window->select({c.entry});
        // The hand presses on the row, as a drag begins.
        QWindow* hand = window->window().windowHandle();
        ZPListOutlineView* outline = page().outlineView();
        const QPoint row = outline->viewport()->mapTo(
            &window->window(), outline->visualRect(window->rowOf(c.entry)).center());
        QTest::mousePress(hand, Qt::LeftButton, {}, row);
        EXPECT_FALSE(startDrag());
        if (!c.held)
            QTest::mouseRelease(hand, Qt::LeftButton, {}, row);
        if (c.password.isEmpty()) {
            ASSERT_TRUE(answerDragPrompt("right"));
        }
        QList<QUrl> urls;
        if (c.held) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !drags.isEmpty(); }, browsertest::waitMs));
            ASSERT_TRUE(page().extractArchiveProgressWindowController());
            ASSERT_EQ(drags.size(), 1);
            urls = drags.first();
            QTest::mouseRelease(hand, Qt::LeftButton, {}, row);
        } else {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return page().statusView()->title() == texts::dragStagedEntriesAgain.text(); },
                browsertest::waitMs));
            EXPECT_TRUE(drags.isEmpty());
            const QStringList staged = flowstest::stagingFolders(cache());
            const std::unique_ptr<QMimeData> again = startDrag();
            ASSERT_TRUE(again);
            urls = again->urls();
            EXPECT_EQ(flowstest::stagingFolders(cache()), staged);
            EXPECT_FALSE(page().isReaderRunning());
        }
        EXPECT_EQ(page().ordaner()->password(), "right");
        ASSERT_EQ(urls.size(), 1);
        EXPECT_EQ(testsupport::readFile(urls.first().toLocalFile()), c.content);
        EXPECT_TRUE(flowstest::waitUntilIdle(page()));
    }
}

// A password prompt at the start of a drag that is cancelled, or answered wrongly, starts
// no drag and leaves no files, and the page says why: the status line after a cancel, the
// extraction's alert with the password's message after a wrong one, which goes so the next
// drag asks again.
TEST_F(BrowseDrag, aCancelledOrWrongPasswordStartsNoDragAndSaysWhy) {
    const QString archive = browsertest::freshFolder("drag") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}}, {"right", false}));
    const struct {
        const char* name;
        QString answer; // empty: cancelled
    } cases[] = {{"cancelled", ""}, {"wrong", "wrong"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->show(archive));
        int drags = 0;
        page().stagedDragStarter = [&](QDrag* drag) {
            ++drags;
            drag->deleteLater();
        };
        const qsizetype alerts = stage.presenter.alerts().size();
        const QStringList before = flowstest::stagingFolders(cache());
        window->select({"secret.txt"});
        QWindow* hand = window->window().windowHandle();
        QTest::mousePress(hand, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(startDrag());
        ASSERT_TRUE(answerDragPrompt(c.answer));
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(testsupport::waitUntil(
                [&] { return page().statusView()->title() == texts::dragNeedsPassword.text(); }));
        } else {
            ASSERT_TRUE(stage.waitForAlerts(alerts + 1));
            EXPECT_EQ(stage.lastAlert(), texts::extractionFailed.text());
            EXPECT_EQ(stage.presenter.alerts().last().alert.informativeText,
                      extractionErrorMessage(platform::readerror::InvalidPassword));
        }
        EXPECT_TRUE(flowstest::waitUntilIdle(page()));
        QTest::mouseRelease(hand, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(drags, 0);
        EXPECT_EQ(stage.presenter.alerts().size(), alerts + (c.answer.isEmpty() ? 0 : 1));
        EXPECT_EQ(flowstest::stagingFolders(cache()), before);
        EXPECT_TRUE(page().ordaner()->password().isEmpty());
    }
}

// A failed staging hands over nothing and says why with the reader's own rule: a password
// no listing has proven takes the blame and goes; a password that opened the archive's
// encrypted headers is proven, and a damaged entry keeps its own code and the password.
TEST_F(BrowseDrag, aFailedStagingBlamesOnlyAnUnprovenPassword) {
    const QString folder = browsertest::freshFolder("drag");
    const QString zip = folder + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(zip, {{"secret.txt", "hidden words"}}, {"right", false}));
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 7));
    ASSERT_TRUE(testsupport::writeFile(folder + "/src/noise.bin", noise));
    const QString sevenZip = folder + "/damaged.7z";
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-mhe=on", "-pright", sevenZip, "noise.bin"}, folder + "/src"), 0);
    QByteArray bytes = testsupport::readFile(sevenZip);
    bytes[32 + 1000] = char(bytes[32 + 1000] ^ 0x55); // inside the packed data, after the signature header
    ASSERT_TRUE(testsupport::writeFile(sevenZip, bytes));
    const struct {
        const char* name;
        QString archive;
        QString listedWith; // the password the listing opened the headers with
        QString dragWith;
        const char* entry;
        bool blamesPassword;
    } cases[] = {
        {"wrong password", zip, "", "wrong", "secret.txt", true},
        {"damaged entry, proven password", sevenZip, "right", "right", "noise.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListingPassword listing;
        listing.answer = c.listedWith;
        page().ordaner()->setNeedsPasswordDelegate(&listing);
        ASSERT_TRUE(window->show(c.archive));
        page().ordaner()->setPassword(c.dragWith);
        window->select({c.entry});
        const QStringList before = flowstest::stagingFolders(cache());
        const qsizetype alerts = stage.presenter.alerts().size();

        const std::unique_ptr<QMimeData> drag = startDrag();
        ASSERT_TRUE(drag);
        EXPECT_TRUE(drag->urls().isEmpty());
        EXPECT_EQ(flowstest::stagingFolders(cache()), before);
        ASSERT_TRUE(stage.waitForAlerts(alerts + 1));
        EXPECT_EQ(stage.lastAlert(), texts::extractionFailed.text());
        const QString said = stage.presenter.alerts().last().alert.informativeText;
        const QString passwordMessage = extractionErrorMessage(platform::readerror::InvalidPassword);
        EXPECT_EQ(said == passwordMessage, c.blamesPassword) << said.toStdString();
        EXPECT_EQ(page().ordaner()->password(), c.blamesPassword ? QString() : c.dragWith);
    }
}

// Closing the sheet of a staging stops it, as the user asked: nothing is handed over or
// left behind, and no failure is told, whether the drag waited for the files or a drop
// target's request did. 16 GiB of entries stay far from done when the sheet closes.
TEST_F(BrowseDrag, aStagingStoppedByClosingItsSheetTellsNoFailure) {
    const largearchive::Archive large = largearchive::makeBzip2Zip(browsertest::freshFolder("large"));
    const struct {
        const char* name;
        qint64 stageBefore;
    } cases[] = {
        {"staged before the drag", 32 * 1024 * 1024},
        {"staged at the target's request", std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<browsertest::PageWindow>();
        ASSERT_TRUE(window->show(large.path));
        page().stageBeforeDragBytes = c.stageBefore;
        int drags = 0;
        page().stagedDragStarter = [&](QDrag* drag) {
            ++drags;
            drag->deleteLater();
        };
        page().outlineView()->selectAll();
        const QStringList before = flowstest::stagingFolders(cache());
        const qsizetype alerts = stage.presenter.alerts().size();
        // The user closes the sheet once it shows, from whichever loop runs then.
        bool closed = false;
        QTimer hand;
        hand.setInterval(5);
        QObject::connect(&hand, &QTimer::timeout, [&] {
            ZPExtractArchiveProgressWindowController* sheet = page().extractArchiveProgressWindowController();
            if (closed || !sheet || !sheet->window() || !sheet->window()->isVisible())
                return;
            QCloseEvent close;
            QCoreApplication::sendEvent(sheet->window()->windowHandle(), &close);
            closed = true;
        });
        hand.start();

        QList<QUrl> urls;
        if (const std::unique_ptr<QMimeData> drag = startDrag())
            urls = drag->urls();
        ASSERT_TRUE(flowstest::waitUntilIdle(page()));
        EXPECT_TRUE(closed);
        EXPECT_TRUE(page().ordaner()->isStopRequested());
        EXPECT_FALSE(page().extractArchiveProgressWindowController()->window()->isVisible());
        EXPECT_TRUE(urls.isEmpty());
        EXPECT_EQ(drags, 0);
        EXPECT_EQ(flowstest::stagingFolders(cache()), before);
        EXPECT_EQ(stage.presenter.alerts().size(), alerts) << stage.lastAlert().toStdString();
    }
}

TEST(BrowseDrop, aDropOpensTheLocalFilesItCarries) {
    const struct {
        const char* name;
        QList<QUrl> urls;
        QStringList opened;
    } cases[] = {
        {"one archive", {QUrl::fromLocalFile("/data/one.zip")}, {"/data/one.zip"}},
        {"two archives",
         {QUrl::fromLocalFile("/data/one.zip"), QUrl::fromLocalFile("/data/two.7z")},
         {"/data/one.zip", "/data/two.7z"}},
        {"a web address first",
         {QUrl("https://example.org/x.zip"), QUrl::fromLocalFile("/data/two.7z")},
         {"/data/two.7z"}},
        {"no file", {QUrl("https://example.org/x.zip")}, {}},
        {"no URLs", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        data.setText("some text");
        EXPECT_EQ(OrdaneDetailViewController::droppedArchives(&data), c.opened);
    }
}

TEST_F(BrowseDrag, dropsReachThePageThroughTheScrollViewButNotItsOwnDrag) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    const ZPArchiveItemPtr shown = page().root();
    QWidget* target = page().scrollview()->viewport();
    EXPECT_TRUE(target->acceptDrops());
    EXPECT_FALSE(page().outlineView()->viewport()->acceptDrops());
    EXPECT_EQ(page().outlineView()->dragDropMode(), QAbstractItemView::DragOnly);

    const auto drop = [&](const QMimeData* data) {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    };

    QMimeData text;
    text.setText("not a file");
    EXPECT_EQ(drop(&text), Qt::CopyAction);
    EXPECT_EQ(page().root(), shown);

    // The page's own entries dropped back onto it: refused, and nothing is extracted.
    window->select({"b.txt"});
    const QStringList foldersBefore = flowstest::stagingFolders(cache());
    const std::unique_ptr<QMimeData> own = startDrag();
    ASSERT_TRUE(own);
    EXPECT_EQ(drop(own.get()), Qt::IgnoreAction);
    EXPECT_EQ(flowstest::stagingFolders(cache()), foldersBefore);
    EXPECT_EQ(page().root(), shown);

    // A file from elsewhere is opened (what an open shows is the open flow's business).
    const QString other = browsertest::freshFolder("drop") + "/other.zip";
    QMimeData archive;
    archive.setUrls({QUrl::fromLocalFile(other)});
    EXPECT_EQ(drop(&archive), Qt::CopyAction);
    EXPECT_EQ(page().path(), other);
    EXPECT_TRUE(flowstest::waitUntilIdle(page()));
}

// Several archives dropped at once are opened in turn, each after the one before has been
// listed, and the last stays on show; a file that is not a regular file among them (a
// FIFO would wait for a writer forever) gets the open-failure alert at once.
TEST_F(BrowseDrag, aDropOfSeveralArchivesOpensEachInTurn) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    const QString folder = browsertest::freshFolder("several");
    QStringList archives;
    for (const char* name : {"one.zip", "two.zip", "three.zip"}) {
        archives << folder + "/" + name;
        ASSERT_TRUE(flowstest::writeZip(archives.last(), {{QString(name) + ".txt", "x"}}));
    }
    const QString fifo = folder + "/pipe.zip";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The window's title names each archive once it has been listed.
    TitleLog titles(&window->window());
    page().sheetEndPauseMs = 0;

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(archives[0]), QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(archives[1]),
                  QUrl::fromLocalFile(archives[2])});
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(page().performDragOperation(&event));
    ASSERT_TRUE(stage.waitForAlerts(1));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(stage.lastAlert(), texts::unableToOpenArchive.text());
    EXPECT_EQ(stage.presenter.alerts().last().alert.informativeText,
              OrdaneDetailViewController::openErrorMessage(platform::readerror::OpenFile));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page().path() == archives[2] && !page().isReaderRunning(); },
                                       browsertest::waitMs));
    EXPECT_EQ(titles.titles, (QStringList{"one.zip", "two.zip", "three.zip"}));
    EXPECT_TRUE(page().archiveView()->title().contains("three.zip"));
    EXPECT_EQ(stage.presenter.alerts().size(), 1);
}

// A drop that arrives while a run is under way opens nothing and says why in the status
// line for a while.
TEST_F(BrowseDrag, aDropRefusedWhileBusySaysSoInTheStatusLine) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    const QString summary = page().statusView()->title();
    const QString shown = page().path();
    page().noticeMs = 200;
    window->select({"b.txt"});
    page().extractItems(page().selectedItems(), browsertest::freshFolder("busy"));
    ASSERT_TRUE(page().isReaderRunning());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(browsertest::freshFolder("other") + "/x.zip")});
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(page().performDragOperation(&event));
    EXPECT_EQ(page().statusView()->title(), texts::dropRefusedWhileBusy.text());
    EXPECT_EQ(page().path(), shown);
    ASSERT_TRUE(flowstest::waitUntilIdle(page()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return page().statusView()->title() == summary; }));
    EXPECT_EQ(page().path(), shown);
}

} // namespace
