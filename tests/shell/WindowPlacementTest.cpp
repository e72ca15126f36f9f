// Where main windows go and how large they are.

#include "Kelvra/shell/MainWindowController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

struct CascadeCase {
    const char* name;
    std::optional<QPointF> newest;
    QPointF expected;
};

class CascadeTest : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(CascadeTest, NextOriginFollowsTheNewestWindow) {
    const CascadeCase& c = GetParam();
    EXPECT_EQ(MainWindowController::cascadeOrigin(c.newest), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, CascadeTest,
    ::testing::Values(CascadeCase{"NoWindowCentres", std::nullopt, QPointF(0, 0)},
                      CascadeCase{"TwentyAboveAtTheSameX", QPointF(100, 300), QPointF(100, 320)},
                      CascadeCase{"JustAboveOneMoves", QPointF(40, 1.5), QPointF(40, 21.5)},
                      CascadeCase{"AtOneKeepsOrigin", QPointF(40, 1.0), QPointF(40, 1.0)},
                      CascadeCase{"AtBottomKeepsOrigin", QPointF(0, 0), QPointF(0, 0)},
                      CascadeCase{"BelowScreenKeepsOrigin", QPointF(12, -30), QPointF(12, -30)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowPlacement, OriginsCountUpwardsFromTheScreenBottom) {
    const QRect screen(0, 0, 1920, 1080);
    // A 500-high frame whose bottom edge is 300 above the screen's bottom.
    const QPoint topLeft = MainWindowController::frameTopLeft(QPointF(100, 300), 500, screen);
    EXPECT_EQ(topLeft, QPoint(100, 1080 - 300 - 500));
    EXPECT_EQ(MainWindowController::frameOrigin(QRect(topLeft, QSize(800, 500)), screen), QPointF(100, 300));
    // Moving the origin up by 20 moves the frame up on the screen.
    EXPECT_EQ(MainWindowController::frameTopLeft(QPointF(100, 320), 500, screen).y(), topLeft.y() - 20);
}

// Windows opened one after another on a screen whose panels take some of it: each either
// centred or following the newest one. Every frame stays inside the available area (a
// frame larger than it keeps its title bar there) and takes no corner another one has.
struct PlacementCase {
    const char* name;
    QRect screen;
    QRect available;
    // Each window's frame size and whether it follows the newest (else it is centred).
    QList<std::pair<QSize, bool>> windows;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, EveryFrameStaysOnTheScreenAndOffTheOthersCorners) {
    const PlacementCase& c = GetParam();
    QList<QRect> frames;
    for (const auto& [size, follows] : c.windows) {
        const QPointF origin = follows && !frames.isEmpty()
                                   ? MainWindowController::cascadeOrigin(
                                         MainWindowController::frameOrigin(frames.last(), c.screen))
                                   : QPointF(0, 0);
        const QRect frame = MainWindowController::placedFrame(origin, size, frames, c.screen, c.available);
        SCOPED_TRACE(testing::Message() << "window " << frames.size() << " at " << frame.x() << ","
                                        << frame.y());
        EXPECT_EQ(frame.size(), size);
        if (size.width() <= c.available.width() && size.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(frame));
        } else {
            EXPECT_EQ(frame.topLeft(), c.available.topLeft()) << "title bar and close button on the screen";
        }
        for (const QRect& other : frames)
            EXPECT_NE(frame.topLeft(), other.topLeft());
        frames.append(frame);
    }
}

const QSize browser(900, 672);
const QSize compress(620, 482);

QList<std::pair<QSize, bool>> cascade(QSize first, QSize next, int count) {
    QList<std::pair<QSize, bool>> windows{{first, false}};
    for (int i = 1; i < count; ++i)
        windows.append({next, true});
    return windows;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTest,
    ::testing::Values(
        // A taller window following a centred one would reach above the screen.
        PlacementCase{"BrowserBesideCompress", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, cascade(compress, browser, 2)},
        PlacementCase{"TwelveBrowsersOn1600", {0, 0, 1600, 900}, {0, 0, 1600, 860}, cascade(browser, browser, 12)},
        PlacementCase{"CentredOverCentred", {0, 0, 1920, 1080}, {0, 27, 1920, 1053},
                      {{browser, false}, {browser, false}, {browser, false}}},
        PlacementCase{"SecondScreenRightOfTheFirst", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1000},
                      cascade(browser, compress, 6)},
        PlacementCase{"SmallerThanTheWindow", {0, 0, 800, 600}, {0, 0, 800, 600}, cascade(browser, compress, 3)},
        PlacementCase{"JustRoomForOneStep", {0, 0, 920, 700}, {0, 0, 920, 692}, cascade(browser, browser, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

// The live windows: a second centred window steps off the first, inside the screen.
TEST(WindowPlacement, ASecondCentredWindowStepsOffTheFirst) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    MainWindowController* first = app.addMainWindow(QPointF(0, 0), AppMode::compress);
    ShellHarness::settle();
    MainWindowController* second = app.addMainWindow(QPointF(0, 0), AppMode::compress);
    ShellHarness::settle();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect one = first->window()->frameGeometry();
    const QRect two = second->window()->frameGeometry();
    EXPECT_TRUE(available.contains(one));
    EXPECT_TRUE(available.contains(two));
    EXPECT_NE(one.topLeft(), two.topLeft());
}

struct SizeCase {
    const char* name;
    AppMode mode;
    QSize content;
    QSize minimumFrame;
};

class WindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WindowSizeTest, PageGetsTheContentSizeAndTheFrameHasItsMinimum) {
    const SizeCase& c = GetParam();
    MainWindowController controller(QPointF(0, 0), c.mode);
    controller.showWindow();
    ShellHarness::settle();
    QWidget* window = controller.window();
    EXPECT_EQ(window->objectName(), "mainWindow");
    EXPECT_EQ(controller.mainViewController()->view()->size(), c.content);

    // The minimum holds for the frame: the client area's minimum leaves room for the
    // decoration, whatever the window system draws.
    const QSize decoration = window->frameGeometry().size() - window->geometry().size();
    EXPECT_EQ(window->minimumSize() + decoration, c.minimumFrame);

    window->resize(1, 1);
    ShellHarness::settle();
    EXPECT_GE(window->frameGeometry().width(), c.minimumFrame.width());
    EXPECT_GE(window->frameGeometry().height(), c.minimumFrame.height());
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowSizeTest,
                         ::testing::Values(SizeCase{"Browser", AppMode::ordane, {900, 600}, {700, 600}},
                                           SizeCase{"Compress", AppMode::compress, {620, 410}, {620, 410}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A large desktop font makes the compress page taller than its usual size: the window
// grows to show all of it, and cannot be made so small that the footer is cut.
TEST(MainWindow, ALargeDesktopFontGrowsTheCompressWindowToItsWholePage) {
    for (const int points : {15, 20}) {
        SCOPED_TRACE(points);
        testsupport::ApplicationFontSize desktopFont(points);
        MainWindowController controller(QPointF(0, 0), AppMode::compress);
        controller.showWindow();
        ShellHarness::settle();
        QWidget* page = controller.mainViewController()->view();
        const int needed = page->minimumSizeHint().height();
        EXPECT_GT(needed, MainWindowController::contentSize(AppMode::compress).height());
        EXPECT_GE(page->height(), needed);
        controller.window()->resize(1, 1);
        ShellHarness::settle();
        EXPECT_GE(page->height(), needed);
    }
}

TEST(MainWindow, BrowserCarriesItsHeaderInABarAndCompressDoesNot) {
    MainWindowController browser(QPointF(0, 0), AppMode::ordane);
    auto* page = ShellHarness::browser(&browser);
    ASSERT_NE(page, nullptr);
    QWidget* bar = browser.window()->findChild<QWidget*>("headBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(page->headView()->parentWidget(), bar);
    EXPECT_EQ(page->headView()->size(), QSize(520, 40));

    MainWindowController compress(QPointF(0, 0), AppMode::compress);
    EXPECT_EQ(compress.window()->findChild<QWidget*>("headBar"), nullptr);
}

TEST(MainWindow, OriginZeroCentresAndAnyOtherIsTheFrameOrigin) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindowController centred(QPointF(0, 0), AppMode::compress);
    const QPoint offCentre = centred.window()->frameGeometry().center() - available.center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "centred, to the rounding of odd sizes";

    MainWindowController placed(QPointF(30, 60), AppMode::compress);
    placed.showWindow();
    ShellHarness::settle();
    EXPECT_EQ(placed.frameOrigin(), QPointF(30, 60));
}

TEST(MainWindow, ArchivesCascadeAndAnArchiveShownAlreadyIsRaised) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    const QString first = shell.archive("first.zip");
    const QString second = shell.archive("second.zip");

    ASSERT_TRUE(app.openArchive(first));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    MainWindowController* one = shell.mainWindows()[0];
    EXPECT_EQ(ShellHarness::browser(one)->path(), first);
    EXPECT_TRUE(one->window()->isVisible());
    // The user moves it: the next window follows where it is now.
    one->window()->move(40, 60);
    ShellHarness::settle();
    const QPointF firstOrigin = one->frameOrigin();

    ASSERT_TRUE(app.openArchive(second));
    ASSERT_EQ(shell.mainWindows().size(), 2);
    MainWindowController* two = shell.mainWindows()[1];
    ShellHarness::settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = two->window()->frameGeometry();
    EXPECT_EQ(frame, MainWindowController::placedFrame(MainWindowController::cascadeOrigin(firstOrigin),
                                                       frame.size(), {one->window()->frameGeometry()},
                                                       screen->geometry(), screen->availableGeometry()));

    // The same path again raises its window; a path that only differs in spelling does not.
    ASSERT_TRUE(app.openArchive(first));
    EXPECT_EQ(shell.mainWindows().size(), 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return one->window()->isActiveWindow(); }, 2000));
    ASSERT_TRUE(app.openArchive(first + "/"));
    EXPECT_EQ(shell.mainWindows().size(), 3);
    EXPECT_TRUE(app.isOpenFileLaunch());
}

} // namespace
