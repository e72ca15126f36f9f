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
                      CascadeCase{"TwentyDownAndRight", QPointF(100, 300), QPointF(120, 280)},
                      CascadeCase{"NearTheBottomStopsAtOne", QPointF(40, 12), QPointF(60, 1.0)},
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

    MainWindowController placed(QPointF(30, 200), AppMode::compress);
    placed.showWindow();
    ShellHarness::settle();
    EXPECT_EQ(placed.frameOrigin(), QPointF(30, 200));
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
    EXPECT_EQ(two->frameOrigin(), MainWindowController::cascadeOrigin(firstOrigin));
    EXPECT_EQ(two->window()->pos(), one->window()->pos() + QPoint(20, 20)) << "down and to the right";

    // The same path again raises its window; a path that only differs in spelling does not.
    ASSERT_TRUE(app.openArchive(first));
    EXPECT_EQ(shell.mainWindows().size(), 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return one->window()->isActiveWindow(); }, 2000));
    ASSERT_TRUE(app.openArchive(first + "/"));
    EXPECT_EQ(shell.mainWindows().size(), 3);
    EXPECT_TRUE(app.isOpenFileLaunch());
}

} // namespace
