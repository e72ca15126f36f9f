// Requests of a later start reach the running Kelvra over the real instance channel.

#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Sheet.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The first start is this test's shell; the second is the program. The extension deletes
// a command file once the open request is answered, so the file must be taken by then.
TEST(RequestChannel, ASecondStartLeavesOnlyOnceItsCommandFileWasTaken) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    const QString source = testsupport::sandboxRoot() + QStringLiteral("/channel/folder");
    QDir().mkpath(source);
    const QString command = testsupport::sandboxRoot() + QStringLiteral("/channel/compress-1.pextorcommand");
    ASSERT_TRUE(testsupport::writeFile(
        command, QStringLiteral(R"({"format":"tar","sources":[{"path":"%1"}]})").arg(source).toUtf8()));
    const QString archive = shell.archive("requested.zip");

    // A command file given to a start is a document anyone could have made: it asks first.
    platform::ScriptedPresenter presenter;
    presenter.answerAlert(platform::AlertResponse::FirstButton);
    int deliveries = 0;
    platform::InstanceChannel channel;
    channel.setReceiver([&](platform::InstanceRequest& request) {
        AppDelegate::takeRequestFiles(request);
        // The answer goes out as this returns: the extension's deletion, played here,
        // before the request is handled.
        QFile::remove(command);
    });
    ASSERT_TRUE(channel.listen([&](const platform::InstanceRequest& request) {
        app.handleInstanceRequest(request);
        ++deliveries;
    }));

    QProcess second;
    second.start(KELVRA_BINARY, {command, QStringLiteral("ordane://open?path=%1").arg(archive),
                                 QStringLiteral("http://x/y.zip")});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(deliveries, 1);

    // The request URL's browser window, then the command file's compress window.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shell.mainWindows().size() == 2; }, 10000));
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), archive);
    auto* compress = qobject_cast<CompressionDetailViewController*>(
        shell.mainWindows()[1]->mainViewController()->contentPage());
    ASSERT_NE(compress, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !compress->sources().isEmpty(); }));
    EXPECT_EQ(QDir::cleanPath(compress->sources().value(0).toLocalFile()), source);
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_TRUE(presenter.alerts()[0].alert.informativeText.contains(source));
}

// A start with nothing to open, from the desktop's launcher, while a browser shows: the
// drop window comes forward beside it, once however often the launcher is used, and
// closing it leaves the browser open and Kelvra running.
TEST(RequestChannel, AStartWithNothingToOpenBringsTheDropWindowBesideTheBrowser) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    shell.launch();
    ASSERT_TRUE(app.openArchive(shell.archive("shown.zip")));
    ASSERT_EQ(shell.mainWindows().size(), 1);
    QWidget* browser = shell.mainWindows()[0]->window();
    FileDropWindowController* drop = app.fileDropWindowController();
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.listen([&](const platform::InstanceRequest& r) { app.handleInstanceRequest(r); }));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        browser->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return browser->isActiveWindow(); }));
        QProcess launcher;
        launcher.start(KELVRA_BINARY, QStringList{});
        ASSERT_TRUE(launcher.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitUntil([&] { return launcher.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return drop->isVisible(); }));
        // In front, or its default-opener question is, which is a sheet on it.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            const QWidget* active = QApplication::activeWindow();
            return active && (active == drop->window() || platform::sheetParent(active) == drop->window());
        }));
    }
    EXPECT_EQ(shell.mainWindows().size(), 1);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_NE(drop->window()->frameGeometry().topLeft(), browser->frameGeometry().topLeft());

    drop->close_clickWithSender();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !drop->isVisible(); }));
    ShellHarness::settle();
    EXPECT_EQ(shell.mainWindows().size(), 1);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(shell.quitCount(), 0);
}

} // namespace
