#pragma once

#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/MainWindowController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"

#include <QList>
#include <QString>
#include <memory>

// The application shell as a test drives it: a real AppDelegate whose quit is counted
// instead of ending the test's event loop, and whose drop window comes after a short
// delay instead of 3 s. Nothing runs until the test calls it, so a test can set the
// state it needs (settings, flags) before the launch.
//
//   ShellHarness shell;                            // delegate made, not launched
//   shell.launch();                                // the launch sequence
//   shell.delegate().openArchive(shell.archive("a.zip"));
//   ASSERT_EQ(shell.mainWindows().size(), 1);
//   shell.mainWindows().first()->close_clickWithSender();
//   EXPECT_TRUE(shell.waitForQuit());
//
// Every test process has its own settings and home folder, so settings written through
// platform::UserDefaults::standard() stay within the test.
class ShellHarness {
public:
    struct Config {
        int fileDropWindowDelay = 50;
    };

    ShellHarness();
    explicit ShellHarness(Config config);
    ~ShellHarness();

    AppDelegate& delegate() { return *delegate_; }
    void launch() { delegate_->applicationDidFinishLaunching(); }

    // How often the delegate ended the event loop (0 or 1 in a sound run).
    int quitCount() const { return *quits_; }
    // Processes events until the delegate quits, or `milliseconds` pass.
    bool waitForQuit(int milliseconds = 5000);
    // Processes events for whatever is queued now and whatever that queues in turn (the
    // deferred releases and checks of a close), without waiting for timers.
    static void settle();
    // Processes events until the command files handed over have been read on their worker
    // and the requests that waited for them have run, then settles.
    bool readRequests(int milliseconds = 10000);

    // The open main windows, in the order opened.
    QList<MainWindowController*> mainWindows() const;
    static OrdaneDetailViewController* browser(MainWindowController* controller);

    // A small ZIP archive in the test's own folder; returns its absolute path.
    QString archive(const QString& name) const;

private:
    std::shared_ptr<int> quits_ = std::make_shared<int>(0);
    std::unique_ptr<AppDelegate> delegate_;
};
