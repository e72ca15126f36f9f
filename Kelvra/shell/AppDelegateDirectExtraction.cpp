// Direct extraction: an archive handed to Kelvra while "Open with" is Extract is extracted
// into the folder that holds it, with only a progress window, and Kelvra quits afterwards
// when it was started for it.
//
// Archives arriving together are extracted one after another: there is one reader, its
// password must not carry over to the next archive, and a quit must not come while
// another archive is still being written. The queue as a whole is running work, so a
// quit asked for meanwhile stops it and waits for the stop; the one quit comes when the
// queue is empty. Closing the progress window turns the extraction down: it stops, with
// the archives still waiting.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/Utility.h"
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/ApplicationMenu.h"
#include "Kelvra/window/FolderAccessPanel.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"

#include <QAction>
#include <QFileInfo>

namespace {

constexpr int finishDelay = 500;

QUrl folderOf(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

} // namespace

ZPExtractArchiveProgressWindowController* AppDelegate::extractArchiveProgressWindowController() const {
    return extractArchiveProgressWindowController_;
}

void AppDelegate::extractDirectly(const QString& path) {
    directExtractionQueue_.append(path);
    if (!directExtractionWork_.isActive()) {
        // Kelvra quits afterwards only when it was there for this alone: a quit now would
        // close the windows the user has open.
        directExtractionQuits_ = !hasVisibleWindow() && mainWindowControllers_.isEmpty();
        directExtractionWork_ = RunningWork::shared().begin(QStringLiteral("direct extraction"));
    }
    if (!directExtractionActive_)
        startNextDirectExtraction();
}

void AppDelegate::startNextDirectExtraction() {
    if (directExtractionQueue_.isEmpty()) {
        endDirectExtraction();
        return;
    }
    directExtractionActive_ = true;
    const QString path = directExtractionQueue_.takeFirst();
    const QUrl destination = folderOf(path);
    Utility::Options options;
    options.presentPanel = modalAccessPanel();
    Utility::withFolderAccess(
        destination,
        [this, path, destination](bool granted) { runDirectExtraction(granted, path, destination); },
        options);
}

void AppDelegate::runDirectExtraction(bool granted, const QString& archiveURL, const QUrl& destination) {
    if (!granted || directExtractionStopped_) {
        // Nothing to show for a refused folder: the next archive's turn, once the access
        // call has returned. The run counts as active until then.
        platform::dispatch::main(this, [this] {
            directExtractionActive_ = false;
            startNextDirectExtraction();
        });
        return;
    }
    // The previous run's panel has seen its completion; only now may it go.
    if (extractArchiveProgressWindowController_)
        extractArchiveProgressWindowController_->deleteLater();
    auto* panel = new ZPExtractArchiveProgressWindowController(QUrl::fromLocalFile(archiveURL), false);
    panel->setParent(this);
    extractArchiveProgressWindowController_ = panel;

    const std::shared_ptr<ZPExtractArchive> reader = ordaner_;
    reader->open(archiveURL);
    // A password typed for the last archive is not this one's.
    reader->setPassword(QString());
    reader->setExtractArchiveProgress(panel);
    reader->setNeedsPasswordDelegate(panel);
    directRunReported_ = false;
    panel->setDidExtractCompleted([this](qint32 code) {
        directRunReported_ = true;
        directExtractionDidFinish(code);
    });
    // Closed before its result: the user turned the extraction down. The close that follows
    // a result is the run's own end.
    connect(panel, &ZPExtractArchiveProgressWindowController::windowClosing, this, [this] {
        if (!directRunReported_)
            stopDirectExtractions();
    });
    // The only window Kelvra shows: Quit is there as on every other.
    connect(applicationmenu::addQuitShortcut(panel->window()), &QAction::triggered, this, &AppDelegate::terminate);
    panel->showWindow();

    // The panel lives until its completion has run; the worker reaches it only through the
    // reader and, for a folder it cannot use, through the main thread.
    QPointer<ZPExtractArchiveProgressWindowController> guard(panel);
    auto running = std::make_shared<RunningWork::Token>(
        ZPExtractArchive::beginRun(reader, QStringLiteral("direct extraction")));
    platform::dispatch::global([reader, destination, guard, running] {
        bool extracted = false;
        Utility::Options options;
        // No panel may be shown from here: a folder that would need one fails the run.
        options.withoutPanel = true;
        Utility::withFolderAccess(
            destination,
            [&](bool granted) {
                if (!granted)
                    return;
                reader->extract(destination.toLocalFile());
                extracted = true;
            },
            options);
        if (!extracted)
            platform::dispatch::main(nullptr, [guard] {
                if (guard)
                    guard->extractDidCompleted(platform::readerror::CreateOutputFile);
            });
        running->release();
    });
}

// A stopped run ends at once: a quit is waiting for it, or the user closed its window.
void AppDelegate::directExtractionDidFinish(qint32 code) {
    if (directExtractionStopped_) {
        finishDirectExtraction(code);
        return;
    }
    platform::dispatch::after(finishDelay, this, [this, code] { finishDirectExtraction(code); });
}

void AppDelegate::stopDirectExtractions() {
    if (!directExtractionWork_.isActive())
        return;
    directExtractionQueue_.clear();
    directExtractionStopped_ = true;
    ordaner_->requestStop();
    if (extractArchiveProgressWindowController_ && !directRunReported_)
        extractArchiveProgressWindowController_->showStopping();
}

void AppDelegate::finishDirectExtraction(qint32 code) {
    ZPExtractArchiveProgressWindowController* panel = extractArchiveProgressWindowController_;
    auto runEnded = [this] {
        if (extractArchiveProgressWindowController_)
            extractArchiveProgressWindowController_->close();
        directExtractionActive_ = false;
        startNextDirectExtraction();
    };
    // What a stopped run leaves is what the user or the quit asked for: no alert.
    if (code == 0 || directExtractionStopped_) {
        runEnded();
        return;
    }
    const QString informative = ordaner_->takeFailureMessage(code);
    // A panel the user closed comes back to carry its alert.
    if (panel && panel->window() && !panel->window()->isVisible())
        panel->showWindow();
    platform::presenter().beginAlert(platform::Alert(texts::extractionFailed, informative),
                                     panel ? panel->window() : nullptr,
                                     [runEnded](const platform::AlertResult&) { runEnded(); });
}

void AppDelegate::endDirectExtraction() {
    directExtractionActive_ = false;
    directExtractionStopped_ = false;
    // Asked while the queue still counts as running work: the quit comes once it is released.
    if (directExtractionQuits_)
        terminate();
    directExtractionWork_.release();
}
