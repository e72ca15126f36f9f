/*
 * Runs a real AppDelegate inside a test, with a quit callback that only counts. The event loop is
 * turned by hand: settle() runs queued work in a fixed number of rounds, while waitForQuit() and
 * readRequests() poll a condition up to a time limit. The accessors then pick main windows and
 * their pages out of the delegate's controllers.
 */
#include "tests/shell/ShellHarness.h"

#include "Kelvra/window/OrdaneDetailViewController.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

ShellHarness::ShellHarness()
    : ShellHarness(Config{}) {}

ShellHarness::ShellHarness(Config config) {
    AppDelegate::Options options;
    options.fileDropWindowDelay = config.fileDropWindowDelay;
    // Holds its own share of the counter, so the callback does not depend on the harness object.
    options.quitApplication = [quits = quits_] { ++*quits; };
    delegate_ = std::make_unique<AppDelegate>(std::move(options));
}

ShellHarness::~ShellHarness() {
    // Goes first, so that releases it posts while ending run in settle() and not in the next test.
    delegate_.reset();
    settle();
}

bool ShellHarness::waitForQuit(int milliseconds) {
    return testsupport::waitUntil([this] { return *quits_ > 0; }, milliseconds);
}

void ShellHarness::settle() {
    for (int round = 0; round < 5; ++round) {
        // Sent explicitly because processEvents() alone can leave deferred deletions waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool ShellHarness::readRequests(int milliseconds) {
    const bool read =
        testsupport::waitUntil([this] { return !delegate_->pendingRequests().isBusy(); }, milliseconds);
    settle();
    return read;
}

QList<MainWindowController*> ShellHarness::mainWindows() const {
    QList<MainWindowController*> windows;
    for (platform::WindowController* controller : delegate_->mainWindowControllers())
        if (auto* main = qobject_cast<MainWindowController*>(controller))
            windows.append(main);
    return windows;
}

OrdaneDetailViewController* ShellHarness::browser(MainWindowController* controller) {
    return controller
               ? qobject_cast<OrdaneDetailViewController*>(controller->mainViewController()->contentPage())
               : nullptr;
}

QString ShellHarness::archive(const QString& name) const {
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/archives");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // An empty ZIP: the end-of-central-directory record alone.
    QByteArray bytes("PK\x05\x06", 4);
    // 4 signature bytes and 18 zeros make the record's 22 bytes, with an entry count of 0.
    bytes.append(QByteArray(18, '\0'));
    testsupport::writeFile(path, bytes);
    return path;
}
