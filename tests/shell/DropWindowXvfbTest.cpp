// A file dropped on the drop window by another program, over real X with a window
// manager: the window closes inside the drop and the application opens the file in a
// browse window or lists it in a compress window, and goes on running.

#include "Kelvra/shell/FileDropView.h"
#include "Kelvra/shell/FileDropWindowController.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/MainViewController.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/PrivateX.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DropWindowXvfb, DISABLED_child) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    // No first-run prompt over the window.
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::isNeverShowAgain), true);

    for (int segment : {0, 1}) {
        SCOPED_TRACE(segment == 0 ? "extract" : "compress");
        ShellHarness shell;
        const QString archive = shell.archive(segment == 0 ? "open.zip" : "add.zip");
        shell.launch();
        FileDropWindowController* drop = shell.delegate().fileDropWindowController();
        ASSERT_TRUE(testsupport::waitUntil([&] { return drop->isVisible(); }, 10000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(drop->window()));
        drop->modeSelector()->segment(segment)->click();

        privatex::ForeignDrag drag({archive});
        EXPECT_EQ(drag.dropOn(drop->fileDropView(), drop->fileDropView()->rect().center()), "copy");
        ASSERT_TRUE(testsupport::waitUntil([&] { return shell.mainWindows().size() == 1; }, 10000));
        MainWindowController* main = shell.mainWindows().first();
        if (segment == 0) {
            OrdaneDetailViewController* page = ShellHarness::browser(main);
            ASSERT_TRUE(page);
            EXPECT_TRUE(testsupport::waitUntil(
                [&] { return page->path() == archive && page->root() && !page->isReaderRunning(); }, 10000));
        } else {
            auto* page = qobject_cast<CompressionDetailViewController*>(main->mainViewController()->contentPage());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->compressView()->filePaths(), QList<QUrl>{QUrl::fromLocalFile(archive)});
        }
        EXPECT_FALSE(drop->isVisible());
        // The application goes on taking events after the drop.
        QTest::qWait(300);
        EXPECT_EQ(shell.quitCount(), 0);
        main->close_clickWithSender();
        ShellHarness::settle();
    }
}

TEST(DropWindowXvfb, aFileDroppedByAnotherProgramIsOpenedInEitherMode) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("DropWindowXvfb.DISABLED_child");
}

} // namespace
