// Entries dragged out of the list as staged files, and archives dropped onto the page.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "tests/window/BrowseFlowsTestSupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <memory>
#include <sys/stat.h>

namespace {

QStringList fileNames(const QList<QUrl>& urls) {
    QStringList names;
    for (const QUrl& url : urls)
        names << QFileInfo(url.toLocalFile()).fileName();
    return names;
}

class BrowseDrag : public ::testing::Test {
protected:
    OrdaneDetailViewController& page() { return window->page(); }
    QString cache() { return page().ordaner()->cachePath(); }
    // What the list hands a drag that starts on the selected rows.
    std::unique_ptr<QMimeData> startDrag() {
        const QModelIndexList rows = page().outlineView()->selectionModel()->selectedRows();
        return std::unique_ptr<QMimeData>(page().outlineModel()->mimeData(rows));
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

TEST_F(BrowseDrag, stagedCopiesGoWithThePage) {
    ASSERT_TRUE(window->show(browsertest::standardArchive()));
    window->select({"a.png"});
    const std::unique_ptr<QMimeData> drag = startDrag();
    const std::unique_ptr<QMimeData> unasked = startDrag();
    const QList<QUrl> urls = drag->urls();
    ASSERT_EQ(urls.size(), 1);
    ASSERT_TRUE(QFileInfo::exists(urls.first().toLocalFile()));
    const QString cacheFolder = cache();

    window.reset();
    EXPECT_FALSE(QFileInfo::exists(urls.first().toLocalFile()));
    EXPECT_TRUE(flowstest::stagingFolders(cacheFolder).isEmpty());
    // A target that first asks after the page is gone gets nothing.
    EXPECT_TRUE(unasked->urls().isEmpty());
}

TEST_F(BrowseDrag, anEncryptedArchivesPasswordIsSettledBeforeTheDragStarts) {
    const QString archive = browsertest::freshFolder("drag") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}}, {"right", false}));
    ASSERT_TRUE(window->show(archive));
    window->select({"secret.txt"});

    // The first attempt asks and starts no drag; the user drags again.
    EXPECT_FALSE(startDrag());
    AskForPasswordWindowController* prompt = page().findChild<AskForPasswordWindowController*>();
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt; }, "right"));
    EXPECT_EQ(page().ordaner()->password(), "right");

    const std::unique_ptr<QMimeData> drag = startDrag();
    ASSERT_TRUE(drag);
    const QList<QUrl> urls = drag->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(testsupport::readFile(urls.first().toLocalFile()), "hidden words");
}

TEST_F(BrowseDrag, aWrongPasswordHandsOverNothingAndIsForgotten) {
    const QString archive = browsertest::freshFolder("drag") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}}, {"right", false}));
    ASSERT_TRUE(window->show(archive));
    window->select({"secret.txt"});
    page().ordaner()->setPassword("wrong");

    const std::unique_ptr<QMimeData> drag = startDrag();
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->urls().isEmpty());
    EXPECT_TRUE(page().ordaner()->password().isEmpty());
    EXPECT_TRUE(flowstest::stagingFolders(cache()).isEmpty());
    ASSERT_TRUE(stage.waitForAlerts(1));
    EXPECT_EQ(stage.lastAlert(), texts::extractionFailed.text());
}

TEST(BrowseDrop, aDropOpensTheFirstLocalFileItCarries) {
    const struct {
        const char* name;
        QList<QUrl> urls;
        QString opened;
    } cases[] = {
        {"one archive", {QUrl::fromLocalFile("/data/one.zip")}, "/data/one.zip"},
        {"two archives",
         {QUrl::fromLocalFile("/data/one.zip"), QUrl::fromLocalFile("/data/two.7z")},
         "/data/one.zip"},
        {"a web address first",
         {QUrl("https://example.org/x.zip"), QUrl::fromLocalFile("/data/two.7z")},
         "/data/two.7z"},
        {"no file", {QUrl("https://example.org/x.zip")}, ""},
        {"no URLs", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        data.setText("some text");
        EXPECT_EQ(OrdaneDetailViewController::droppedArchive(&data), c.opened);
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
    const std::unique_ptr<QMimeData> own = startDrag();
    ASSERT_TRUE(own);
    EXPECT_EQ(drop(own.get()), Qt::IgnoreAction);
    EXPECT_TRUE(flowstest::stagingFolders(cache()).isEmpty());
    EXPECT_EQ(page().root(), shown);

    // A file from elsewhere is opened (what an open shows is the open flow's business).
    const QString other = browsertest::freshFolder("drop") + "/other.zip";
    QMimeData archive;
    archive.setUrls({QUrl::fromLocalFile(other)});
    EXPECT_EQ(drop(&archive), Qt::CopyAction);
    EXPECT_EQ(page().path(), other);
    EXPECT_TRUE(flowstest::waitUntilIdle(page()));
}

} // namespace
