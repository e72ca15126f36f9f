// The compression run of the compress page: the request, the worker, and what the panel
// shows meanwhile and afterwards.

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/ArchiveService.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/CompressionRuns.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Workspace.h"
#include "Rudedoruz/ZPLabel.h"

#include <QCheckBox>
#include <QPushButton>

// Carries one archive creation from the compress page to a worker and back. On the main thread
// startCompression copies the panel's choices into a request, counts the run and queues
// runCompression; progress and the final success or failure return as main-thread blocks that hold
// only a weak pointer, so a page that has gone is skipped. The standard creation made here shares
// one ArchiveService between the run and the optional stop function, so the service lives as long
// as either of them holds it. A queued run is matched by one runEnded, whether it succeeded,
// failed or never began.
CompressionDetailViewController::Creation
CompressionDetailViewController::makeArchiveServiceCreation(std::function<void()>* stop) {
    auto service = std::make_shared<ArchiveService>();
    if (stop)
        *stop = [service] { service->cancel(); };
    return [service](const CreateRequest& request, const CreationReporter& reporter) {
        service->create(request, reporter);
    };
}

// Reads the widgets, so it belongs on the main thread, and it dereferences the panel without a
// test: the caller must know that the panel exists.
CreateRequest CompressionDetailViewController::makeRequest(const QUrl& destination) const {
    const CompressView& view = *compressView_;
    CreateRequest request;
    request.sources = view.filePaths();
    request.destination = destination;
    request.format = view.selectedFormat();
    request.level = view.selectedLevel();
    // What the format hides stays out of the request: a password typed for ZIP must not
    // turn into a question nobody sees once the user has switched to a tar format.
    const EncryptionOptionStates shown = encryptionOptionStates(request.format, view.password().has_value());
    if (shown.passwordShown)
        request.password = view.password();
    // A hidden box can still be ticked, so a tick counts only while its option is shown: with
    // aesShown false and the box ticked, useAES is false.
    request.useAES = shown.aesShown && view.aesCheck()->isChecked();
    request.encryptFileNames = shown.headerShown && view.headerCheck()->isChecked();
    return request;
}

void CompressionDetailViewController::setButtonsEnabled(bool enabled) {
    for (QPushButton* button :
         {compressView_->btnAddFile(), compressView_->btnAddFolder(), compressView_->btnRemove(),
          compressView_->btnClearItems(), compressView_->btnCompress()})
        button->setEnabled(enabled);
    // A large set still joining keeps Compress off until it is all listed.
    if (enabled && isAddingSources())
        compressView_->btnCompress()->setEnabled(false);
}

// The request is a snapshot taken before the worker is queued, so later changes in the panel do
// not reach a run already started. The result of starting access travels with the run, because
// only access that did start may be stopped.
void CompressionDetailViewController::startCompression(const QUrl& destination) {
    const bool accessStarted = platform::startAccessingSecurityScopedResource(destination.toLocalFile());
    const CreateRequest request = makeRequest(destination);
    Creation creation = creationFactory_ ? creationFactory_() : makeArchiveServiceCreation();
    compressing_ = true;
    // Counted before the worker is queued: a runEnded arriving first would be ignored at zero, and
    // the count would then stay one too high.
    CompressionRuns::shared().runStarted();
    QPointer<CompressionDetailViewController> page(this);
    // Handed over ahead of the worker, so the busy state comes before the run's own progress and
    // result instead of overwriting them.
    platform::dispatch::main(this, [this] { showCompressionStarted(); });
    platform::dispatch::global(platform::dispatch::Priority::UserInitiated,
                               [page, alive = std::shared_ptr<const std::atomic<bool>>(alive_),
                                creation = std::move(creation), request, destination, accessStarted] {
                                   runCompression(page, alive, creation, request, destination, accessStarted);
                               });
}

// Runs later than startCompression, by which time the panel may have been deleted, hence the test.
void CompressionDetailViewController::showCompressionStarted() {
    if (!compressView_)
        return;
    setButtonsEnabled(false);
    // Busy until the first fraction: the tar and 7z tools report none, and a bar left as
    // the last run ended it (full after a success) would read as done for the whole run.
    compressView_->progressIndicator()->setIndeterminate(true);
    compressView_->progressIndicator()->show();
    compressView_->showRunStatus(texts::compressing);
}

// On the worker. The page may go away at any moment, so the worker never calls it: it
// only checks, on the main thread, whether the page is still there to be told.
void CompressionDetailViewController::runCompression(QPointer<CompressionDetailViewController> page,
                                                     std::shared_ptr<const std::atomic<bool>> pageAlive,
                                                     Creation creation, CreateRequest request,
                                                     QUrl destination, bool accessStarted) {
    // A page gone by now means no creation and no result to show, yet the steps after this block
    // still run, so the access and the run count stay balanced.
    if (pageAlive->load()) {
        std::exception_ptr failure;
        // Whatever the creation throws is held as an exception_ptr: nothing thrown skips the steps
        // below, and the error keeps its type for the main thread to sort out.
        try {
            creation(request, [page](std::optional<double> fraction, const QString& message) {
                postProgress(page, fraction, message);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        // The page is tested inside the block, not before posting, since it could go away between
        // the two.
        platform::dispatch::main(nullptr, [page, failure, destination] {
            if (!page)
                return;
            if (failure)
                page->compressionDidFail(failure);
            else
                page->compressionDidSucceed(destination);
        });
    }
    if (accessStarted)
        platform::stopAccessingSecurityScopedResource(destination.toLocalFile());
    // Posted after the result, so the run stops counting only once its end is shown.
    platform::dispatch::main(nullptr, [] { CompressionRuns::shared().runEnded(); });
}

void CompressionDetailViewController::updateProgress(std::optional<double> fraction, const QString& message) {
    postProgress(QPointer<CompressionDetailViewController>(this), fraction, message);
}

// Takes the page as a weak pointer, so a report still waiting when the page goes away is dropped.
void CompressionDetailViewController::postProgress(QPointer<CompressionDetailViewController> page,
                                                   std::optional<double> fraction, const QString& message) {
    platform::dispatch::main(nullptr, [page, fraction, message] {
        if (page)
            page->applyProgress(fraction, message);
    });
}

void CompressionDetailViewController::applyProgress(std::optional<double> fraction, const QString& message) {
    if (!compressView_)
        return;
    compressView_->showRunStatus(message);
    // A report without a fraction changes only the text: a bar at 0.4 stays at 0.4, and a busy bar
    // stays busy. The first real fraction is what ends the busy state.
    if (!fraction)
        return;
    CompressProgressBar* bar = compressView_->progressIndicator();
    bar->setIndeterminate(false);
    bar->setDoubleValue(*fraction);
}

// The flag is cleared before the panel is tested, so a page whose panel has gone does not count as
// compressing forever. The status line is set before the window is looked up, so a view in no
// window still shows the result, for example the success text followed by ": Photos.zip", and only
// the alert is left out.
void CompressionDetailViewController::compressionDidSucceed(const QUrl& destination) {
    compressing_ = false;
    if (!compressView_)
        return;
    CompressProgressBar* bar = compressView_->progressIndicator();
    bar->setIndeterminate(false);
    bar->setDoubleValue(1.0);
    bar->hide();
    compressView_->showRunStatus(texts::compressionCompletedSuccessfully.text() + QStringLiteral(": ") +
                                 destination.fileName());
    setButtonsEnabled(true);
    QWidget* window = hostWindow();
    if (!window)
        return;
    platform::Alert alert(texts::compressionCompletedSuccessfully, destination.toLocalFile(), {texts::ok});
    platform::presenter().beginAlert(
        alert, window, [destination](const platform::AlertResult&) { revealInFinder(destination); });
}

void CompressionDetailViewController::revealInFinder(const QUrl& destination) {
    platform::workspace().activateFileViewerSelectingURLs({destination});
}

// Puts the panel back to its summary and enables its buttons before the alert, so the page is
// usable again even when there is no window to show the error on.
void CompressionDetailViewController::compressionDidFail(std::exception_ptr error) {
    compressing_ = false;
    if (!compressView_)
        return;
    compressView_->progressIndicator()->setIndeterminate(false);
    compressView_->progressIndicator()->hide();
    compressView_->showSummary();
    setButtonsEnabled(true);
    showCompressionError(error);
}

// Sorts the error by rethrowing it, so `error` must not be null; the caller gets here only with a
// caught exception. The specific types are caught ahead of std::exception, which would otherwise
// take any of them derived from it. An unknown type leaves the informative text empty, and the
// alert then carries just the general failure message.
void CompressionDetailViewController::showCompressionError(std::exception_ptr error) {
    QString message = texts::compressionFailed;
    QString informative;
    try {
        std::rethrow_exception(error);
    } catch (const ArchiveError& archiveError) {
        // This one case replaces the headline too, and builds its text from three paragraphs
        // separated by blank lines, the middle one naming the path that failed.
        if (archiveError.kind() == ArchiveError::Case::applicationUnreadable) {
            message = texts::unableToCompressThisApplication;
            informative = QStringList{texts::noPermissionToReadApplication,
                                      texts::fill(texts::failedPath, archiveError.path()),
                                      texts::checkApplicationPermissions}
                              .join(QStringLiteral("\n\n"));
        } else {
            informative = archiveError.errorDescription();
        }
    } catch (const platform::PosixError& systemError) {
        informative = systemError.localizedDescription();
    } catch (const std::exception& other) {
        informative = QString::fromUtf8(other.what());
    } catch (...) {
    }
    QWidget* window = hostWindow();
    if (!window)
        return;
    platform::presenter().beginAlert(platform::Alert(message, informative, {texts::ok}), window, {});
}
