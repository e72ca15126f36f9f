// Real drags under X: entries from the list to another window, a file from that window
// onto the list, and the list's own entries back onto it. The parent test starts a
// private Xvfb and runs the drags there in a child process (the test processes themselves
// never see a display). Both windows belong to the child, so the data passes inside it.

#include "tests/window/BrowseFlowsTestSupport.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

namespace {

class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    bool entered = false;
    bool dropped = false;
    QList<QUrl> urls;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        entered = true;
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        urls = event->mimeData()->urls();
        dropped = true;
        event->acceptProposedAction();
    }
};

// Runs only in the child, under the private X server.
TEST(BrowseXvfbDrag, DISABLED_child) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    browsertest::PageWindow window(QSize(600, 400));
    window.window().move(0, 0);
    DropTarget target;
    target.setGeometry(700, 0, 300, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    window.select({"b.txt"});

    ZPListOutlineView* outline = window.page().outlineView();
    QWindow* source = window.window().windowHandle();
    const QPoint start =
        outline->viewport()->mapTo(&window.window(), outline->visualRect(window.rowOf("b.txt")).center());
    QWindow* over = target.windowHandle();
    const QPoint inside(150, 150);

    // Once the drag runs, its own loop delivers these: move over the target until it has
    // heard of the drag, then let go.
    int steps = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ++steps;
        if (target.dropped || steps > 400) {
            driver.stop();
            return;
        }
        if (!target.entered) {
            QTest::mouseMove(over, inside + QPoint(steps % 5, 0));
            return;
        }
        QTest::mouseRelease(over, Qt::LeftButton, {}, inside);
    });
    driver.start();
    QTest::mousePress(source, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 4 && !target.dropped; ++i)
        QTest::mouseMove(source, start + QPoint(10 * i, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.dropped; }, browsertest::waitMs));

    ASSERT_EQ(target.urls.size(), 1);
    const QString staged = target.urls.first().toLocalFile();
    EXPECT_EQ(QFileInfo(staged).fileName(), "b.txt");
    EXPECT_EQ(QFileInfo(staged).size(), 2000);
    EXPECT_TRUE(staged.startsWith(window.page().ordaner()->cachePath() + "/" +
                                  ZPExtractArchive::readerFolderPrefix + "drag-"));
    ASSERT_TRUE(flowstest::waitUntilIdle(window.page()));

    // Moves over the list, then lets go, from within a drag's own loop.
    const QPoint onList = outline->viewport()->mapTo(&window.window(), outline->viewport()->rect().center());
    const auto dropOnList = [&] {
        auto* mover = new QTimer(&target);
        mover->setInterval(20);
        QObject::connect(mover, &QTimer::timeout, [mover, source, onList, moves = 0]() mutable {
            if (++moves < 6) {
                QTest::mouseMove(source, onList + QPoint(moves, moves));
                return;
            }
            mover->stop();
            mover->deleteLater();
            QTest::mouseRelease(source, Qt::LeftButton, {}, onList);
        });
        mover->start();
    };

    // A file from the other window lands on the page through the list, which takes no
    // drops itself, and opens there.
    window.page().sheetEndPauseMs = 0;
    const ZPArchiveItemPtr shownBefore = window.page().root();
    auto* archive = new QMimeData;
    archive->setUrls({QUrl::fromLocalFile(browsertest::standardArchive())});
    auto* toPage = new QDrag(&target); // the drag deletes itself when done
    toPage->setMimeData(archive);
    QTest::mousePress(over, Qt::LeftButton, {}, inside);
    dropOnList();
    EXPECT_EQ(toPage->exec(Qt::CopyAction), Qt::CopyAction);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return window.page().root() && window.page().root() != shownBefore && !window.page().isReaderRunning(); },
        browsertest::waitMs));

    // The page's own entries dropped back on it are refused, and nothing is extracted.
    const QStringList foldersBefore = flowstest::stagingFolders(window.page().ordaner()->cachePath());
    window.select({"a.png"});
    const QPoint row =
        outline->viewport()->mapTo(&window.window(), outline->visualRect(window.rowOf("a.png")).center());
    QTest::mousePress(source, Qt::LeftButton, {}, row);
    dropOnList();
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(source, row + QPoint(10 * i, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.findChildren<QTimer*>().isEmpty(); },
                                       browsertest::waitMs));
    ASSERT_EQ(window.page().draggItems.size(), 1);
    EXPECT_EQ(window.page().draggItems.first()->name(), "a.png");
    EXPECT_EQ(flowstest::stagingFolders(window.page().ordaner()->cachePath()), foldersBefore);
}

TEST(BrowseXvfbDrag, aDragBetweenTwoWindowsHandsOverTheStagedFile) {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "no Xvfb installed";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KELVRA_TEST_PRIVATE_X", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun,
                {"-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", QCoreApplication::applicationFilePath(),
                 "--gtest_also_run_disabled_tests", "--gtest_filter=BrowseXvfbDrag.DISABLED_child"});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
