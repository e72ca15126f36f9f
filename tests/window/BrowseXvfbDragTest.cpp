// Real drags under X, made with the X server's pointer: entries from the list to another
// window, a file from that window onto the list, and the list's own entries back onto it;
// and an encrypted entry into another program's window. The parent test starts a private
// Xvfb and runs the drags there in a child process (the test processes themselves never see
// a display). In the first child both windows belong to it, so the data passes inside it;
// in the second the target is a program of its own.

#include "tests/support/PrivateX.h"
#include "tests/window/BrowseFlowsTestSupport.h"
#include "tests/window/RealDragTestSupport.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <QWindow>

namespace {

// Takes drops, and starts a drag of `outgoing` (when set) as it is pressed.
class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    bool entered = false;
    bool dropped = false;
    QList<QUrl> urls;
    QList<QUrl> outgoing;
    Qt::DropAction outgoingResult = Qt::IgnoreAction;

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
    void mousePressEvent(QMouseEvent*) override {
        if (outgoing.isEmpty())
            return;
        auto* data = new QMimeData;
        data->setUrls(std::exchange(outgoing, {}));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        outgoingResult = drag->exec(Qt::CopyAction);
    }
};

void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
}

QStringList pointerAt(QPoint point) {
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// A drag made with the X server's own pointer, as a hand makes it: presses at `from` (on
// the screen), moves past the drag distance, then over `to` until `arrived`, and lets go
// there. Every step after the press runs from a timer, so the drag's own loop delivers it.
// Returns once the button is up.
void dragWithThePointer(QPoint from, QPoint to, const std::function<bool()>& arrived) {
    xdotool(pointerAt(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
    int steps = 0;
    bool released = false;
    QTimer hand;
    hand.setInterval(30);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        ++steps;
        if (steps <= 3) {
            xdotool(pointerAt(from + QPoint(8 * steps, 0)));
        } else if (!arrived() && steps < 300) {
            xdotool(pointerAt(to + QPoint(steps % 3, 0)));
        } else {
            hand.stop();
            xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
            released = true;
        }
    });
    hand.start();
    testsupport::waitUntil([&] { return released; }, 20000);
}

// Runs only in the child, under the private X server (no window manager: windows stay
// where they are put).
TEST(BrowseXvfbDrag, DISABLED_child) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    browsertest::PageWindow window(QSize(600, 400));
    window.window().move(0, 0);
    DropTarget target;
    target.setGeometry(700, 0, 300, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window()));
    window.select({"b.txt"});

    ZPListOutlineView* outline = window.page().outlineView();
    const auto rowOnScreen = [&](const QString& name) {
        return outline->viewport()->mapToGlobal(outline->visualRect(window.rowOf(name)).center());
    };
    const QPoint targetCentre = target.mapToGlobal(target.rect().center());
    const QPoint listCentre = outline->viewport()->mapToGlobal(outline->viewport()->rect().center());

    // An entry dragged onto the other window is handed over as the staged file.
    dragWithThePointer(rowOnScreen("b.txt"), targetCentre, [&] { return target.entered; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.dropped; }, browsertest::waitMs));
    ASSERT_EQ(target.urls.size(), 1);
    const QString staged = target.urls.first().toLocalFile();
    EXPECT_EQ(QFileInfo(staged).fileName(), "b.txt");
    EXPECT_EQ(QFileInfo(staged).size(), 2000);
    EXPECT_TRUE(staged.startsWith(window.page().ordaner()->cachePath() + "/" +
                                  ZPExtractArchive::readerFolderPrefix + "drag-"));
    ASSERT_TRUE(flowstest::waitUntilIdle(window.page()));

    // A file from the other window lands on the page through the list, which takes no
    // drops itself, and opens there.
    window.page().sheetEndPauseMs = 0;
    const ZPArchiveItemPtr shownBefore = window.page().root();
    target.outgoing = {QUrl::fromLocalFile(browsertest::standardArchive())};
    {
        privatex::DragArrival page(&window.window());
        dragWithThePointer(targetCentre, listCentre, [&] { return page.arrived; });
    }
    EXPECT_EQ(target.outgoingResult, Qt::CopyAction);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return window.page().root() && window.page().root() != shownBefore &&
                   !window.page().isReaderRunning();
        },
        browsertest::waitMs));

    // The page's own entries dropped back on it are refused, and nothing is extracted.
    const QStringList foldersBefore = flowstest::stagingFolders(window.page().ordaner()->cachePath());
    window.select({"a.png"});
    {
        privatex::DragArrival page(&window.window());
        dragWithThePointer(rowOnScreen("a.png"), listCentre, [&] { return page.arrived; });
    }
    ASSERT_EQ(window.page().draggItems.size(), 1);
    EXPECT_EQ(window.page().draggItems.first()->name(), "a.png");
    EXPECT_EQ(flowstest::stagingFolders(window.page().ordaner()->cachePath()), foldersBefore);
}

TEST(BrowseXvfbDrag, aDragBetweenTwoWindowsHandsOverTheStagedFile) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("BrowseXvfbDrag.DISABLED_child");
}

// Runs only in the child, under the private X server, with a window manager: the password
// prompt takes the keyboard as a new window does on a desktop.
TEST(BrowseXvfbDrag, DISABLED_encryptedChild) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    const QString folder = browsertest::freshFolder("kelvra-drop-target");
    const QRect area(700, 80, 400, 400);
    privatex::ForeignTarget target(folder, area);
    ASSERT_TRUE(target.waitUntilShown());
    realdrag::expectEncryptedDragLandsOnlyWithItsPassword(area.center(), folder);
    // The drops it took are those whose files are there.
    EXPECT_TRUE(testsupport::waitUntil([&] { return target.drops() >= 2; }));
    EXPECT_EQ(target.drops(), 2);
}

// Another program that asks for the data at the drop, as GTK 3 programs do, gets an
// encrypted entry once its password is typed as the drag begins.
TEST(BrowseXvfbDrag, anEncryptedEntryLandsInAnotherProgramOnlyWithItsPassword) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("BrowseXvfbDrag.DISABLED_encryptedChild");
}

} // namespace
