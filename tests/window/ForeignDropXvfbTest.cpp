// Files dropped by another program over real X with a window manager: onto the compress
// list, which lists them, and onto the browse page, which opens each archive in turn.

#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "tests/support/PrivateX.h"
#include "tests/window/BrowseFlowsTestSupport.h"
#include "tests/window/CompressionPageTestSupport.h"

#include <QTableView>

namespace {

TEST(ForeignDropXvfb, DISABLED_child) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    const QString folder = browsertest::freshFolder("foreign");
    QStringList archives;
    for (const char* name : {"one.zip", "two.zip"}) {
        archives << folder + "/" + name;
        ASSERT_TRUE(flowstest::writeZip(archives.last(), {{QString(name) + ".txt", "x"}}));
    }

    {
        SCOPED_TRACE("compress list");
        std::unique_ptr<CompressionDetailViewController> page = compresspage::shownPage();
        page->view()->move(300, 200); // clear of the source at the screen's corner
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
        QWidget* list = page->compressView()->tableView()->viewport();
        privatex::ForeignDrag drag(archives);
        EXPECT_EQ(drag.dropOn(list, list->rect().center()), "copy");
        // The source hears the answer before this process has taken the drop.
        const QList<QUrl> expected{QUrl::fromLocalFile(archives[0]), QUrl::fromLocalFile(archives[1])};
        EXPECT_TRUE(testsupport::waitUntil([&] { return page->compressView()->filePaths() == expected; },
                                           browsertest::waitMs));
    }
    {
        SCOPED_TRACE("browse page");
        flowstest::Stage stage;
        browsertest::PageWindow window(QSize(700, 500));
        window.window().move(300, 200); // clear of the source at the screen's corner
        ASSERT_TRUE(window.show(browsertest::standardArchive()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window()));
        window.page().sheetEndPauseMs = 0;
        QWidget* list = window.page().scrollview()->viewport();
        privatex::ForeignDrag drag(archives);
        EXPECT_EQ(drag.dropOn(list, list->rect().center()), "copy");
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return window.page().path() == archives[1] && !window.page().isReaderRunning(); },
            browsertest::waitMs));
        EXPECT_TRUE(stage.presenter.alerts().isEmpty());
    }
}

TEST(ForeignDropXvfb, filesDroppedByAnotherProgramReachTheCompressListAndTheBrowsePage) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("ForeignDropXvfb.DISABLED_child");
}

} // namespace
