/*
 * Tests the whole archive and shows information about it, each in a sheet over the host window.
 * testArchive() makes a progress sheet the delegate of ordaner_ and starts the reader; the sheet's
 * callback leads, after a pause, to testDidComplete(), which turns the result code into a message.
 * showInformation() starts no reader and fills its window from what ordaner_ already holds.
 * Without a root, both only put up an alert.
 */
#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/ArchiveInformationWindowController.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"

void OrdaneDetailViewController::testArchive() {
    if (!root()) {
        if (QWidget* window = hostWindow())
            platform::presenter().beginAlert(
                platform::Alert(texts::noFilesAvailableForTesting, {}, {texts::ok}), window, {});
        return;
    }
    // A request made during another run is dropped without a message.
    if (isReaderRunning())
        return;
    dismissSheet(testProgressWindowController_);
    auto sheet = std::make_shared<TestArchiveProgressWindowController>(QUrl::fromLocalFile(path_));
    testProgressWindowController_ = sheet;
    // The full bar stays up for a moment before the result replaces it. The sheet may
    // outlive the page (the worker holds it), so the page is looked up, not assumed.
    QPointer<OrdaneDetailViewController> page(this);
    sheet->setDidTestCompleted([page](qint32 code) {
        if (!page)
            return;
        platform::dispatch::after(page->sheetEndPauseMs, page, [page, code] { page->testDidComplete(code); });
    });
    // Unlike preview(), a missing window does not stop the run: the test goes ahead without a
    // visible sheet.
    if (sheet->window()) {
        if (QWidget* window = hostWindow())
            platform::beginSheet(window, sheet->window());
    }
    // Raw pointers again: runReader() gets the shared sheet too, and both delegates are in place
    // before the run starts.
    ordaner_->setNeedsPasswordDelegate(sheet.get());
    ordaner_->setTestArchiveProgress(sheet.get());
    runReader(QStringLiteral("test"), [](ZPExtractArchive& reader) { reader.test(); }, sheet, {});
}

void OrdaneDetailViewController::testDidComplete(qint32 code) {
    // Closed before the alert goes up on the same host window.
    if (testProgressWindowController_)
        testProgressWindowController_->close();
    if (wasTurnedDown(code))
        return;
    // A password that did not open the archive must not be tried again unasked; a damaged
    // entry says nothing against the password, which the next run still needs.
    if (code == platform::readerror::InvalidPassword)
        ordaner_->setPassword({});
    // Code 0 gives the good news, any other code its error text. An invalid password that gets
    // this far is reported as well as forgotten.
    const QString message = code == 0 ? texts::noErrorsDetected.text() : extractionErrorMessage(code);
    if (QWidget* window = hostWindow())
        platform::presenter().beginAlert(platform::Alert(message), window, {});
}

void OrdaneDetailViewController::showInformation() {
    if (!root()) {
        if (QWidget* window = hostWindow())
            platform::presenter().beginAlert(
                platform::Alert(texts::noFilesAvailableForViewing, {}, {texts::ok}), window, {});
        return;
    }
    // The old window is hidden, closed and released before a new one is made, so the page holds
    // one at most and each request shows the current descriptions.
    if (archiveInformationWindowController_) {
        if (QWidget* old = archiveInformationWindowController_->window())
            old->hide();
        archiveInformationWindowController_->close();
        archiveInformationWindowController_.reset();
    }
    archiveInformationWindowController_ = std::make_unique<ArchiveInformationWindowController>();
    archiveInformationWindowController_->setDescriptions(ordaner_->descriptions());
    // Takes no arguments and so relies on the descriptions set just before; the window is shown
    // only after both calls.
    archiveInformationWindowController_->updateValues();
    if (QWidget* sheet = archiveInformationWindowController_->window()) {
        if (QWidget* window = hostWindow())
            platform::beginSheet(window, sheet);
    }
}
