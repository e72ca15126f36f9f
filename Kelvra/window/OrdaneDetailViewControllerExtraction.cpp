/*
 * Runs an extraction from the choice of folder to the tidying up afterwards. The entry points turn
 * a request away while the reader is busy, then set or reset the after-extraction flags and hand
 * over to startExtraction. That puts up the progress sheet and passes the work to runReader, with
 * extractionDidComplete to follow once the run has ended. The flags are read only at that end, so
 * they must be in place before the start. On success finishExtraction follows after a pause and
 * may close the window and select an extracted entry.
 */
#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/Utility.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/FolderAccessPanel.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/WindowController.h"
#include "Platform/Ui/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The page as Utility drives it on the extraction's worker: only the reader, which the
// worker holds, so a page closed mid-run leaves nothing dangling.
class WorkerPage : public ExtractionPage {
public:
    explicit WorkerPage(ZPExtractArchive& reader)
        : reader_(reader) {}
    ZPExtractArchive& ordaner() override { return reader_; }
    void runExtraction(const QList<ZPArchiveItemPtr>& items, const QString& destination) override {
        OrdaneDetailViewController::runExtraction(reader_, items, destination);
    }
    void runItemExtraction(bool granted, const QList<ZPArchiveItemPtr>& items,
                           const QString& destination) override {
        OrdaneDetailViewController::runItemExtraction(reader_, granted, items, destination);
    }

private:
    ZPExtractArchive& reader_;
};

// The visible entries of a folder in the order the file system lists them; a folder that
// cannot be listed has none.
QList<QString> visibleEntries(const QString& folder) {
    QList<QString> paths;
    const QDir dir(folder);
    // System also brings in entries such as broken links. Hidden is not asked for, so on Unix a
    // folder that gains only ".profile" shows no new entry here.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        paths.append(dir.absoluteFilePath(name));
    return paths;
}

} // namespace

void OrdaneDetailViewController::runExtraction(ZPExtractArchive& reader, const QList<ZPArchiveItemPtr>& items,
                                               const QString& destination) {
    // An empty list stands for the whole archive, not for nothing to do; extractAll relies on this
    // by passing {}.
    if (items.isEmpty())
        reader.extract(destination);
    else
        reader.extractItems(items, destination);
}

// Unlike in runExtraction, an empty list is passed on as it is and does not turn into the whole
// archive.
void OrdaneDetailViewController::runItemExtraction(ZPExtractArchive& reader, bool granted,
                                                   const QList<ZPArchiveItemPtr>& items,
                                                   const QString& destination) {
    if (granted)
        reader.extractItems(items, destination);
}

void OrdaneDetailViewController::chooseDestination() {
    QWidget* window = hostWindow();
    if (!root()) {
        if (window)
            platform::presenter().beginAlert(
                platform::Alert(texts::noFilesAvailableForExtraction, {}, {texts::ok}), window, {});
        return;
    }
    // Folders only: a file is no destination, and it keeps the dialog in its folder mode.
    platform::FilePanel panel;
    panel.allowsMultipleSelection = false;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.message = texts::selectDestinationFolderForExtraction;
    // Most archives are extracted beside themselves: start where the archive is.
    panel.directoryURL = QUrl::fromLocalFile(QFileInfo(path_).absolutePath());
    if (!window)
        return;
    // The panel answers later, when the page may already be gone; the guarded pointer is null by
    // then and the answer is dropped.
    QPointer<OrdaneDetailViewController> page(this);
    platform::presenter().beginPanel(panel, window, [page](const platform::PanelResult& result) {
        if (page && result.response == platform::ModalResponse::OK && !result.urls.isEmpty())
            page->extractToDestination(result.url().toLocalFile());
    });
}

void OrdaneDetailViewController::extractAll(const QUrl& to, bool closeWindow, bool revealDestination,
                                            bool selectExtractedItems) {
    // Checked before the flags are touched: they still belong to the run under way, which reads
    // them when it ends.
    if (isReaderRunning())
        return;
    closeWindowAfterExtraction = closeWindow;
    revealDestinationAfterExtraction = revealDestination;
    selectExtractedItemsAfterExtraction = selectExtractedItems;
    destinationChildrenBeforeExtraction.clear();
    extractedItemURLs.clear();
    const QString destination = to.toLocalFile();
    // A snapshot of the folder, so that finishExtraction can tell what is new: with a and b here
    // and a, b and c afterwards, c is the entry to select.
    if (selectExtractedItems) {
        for (const QString& entry : visibleEntries(destination))
            destinationChildrenBeforeExtraction.insert(entry);
        // The fallback for when nothing new appears: the paths the archive's top-level entries
        // would have in the destination.
        if (const ZPArchiveItemPtr folder = root()) {
            for (const ZPArchiveItemPtr& child : folder->children())
                extractedItemURLs.append(QUrl::fromLocalFile(QDir(destination).filePath(child->name())));
        }
    }
    outlineView()->clearSelection();
    startExtraction(destination, {}, ExtractionRoad::whole);
}

void OrdaneDetailViewController::extractToDestination(const QString& destination) {
    if (isReaderRunning())
        return;
    // Clears what an earlier extractAll may have left, so this extraction neither closes the
    // window nor reveals the folder.
    resetExtractionFlags();
    startExtraction(destination, selectedItems(), ExtractionRoad::whole);
}

// Any panel is shown here, on the main thread, before the worker starts; the worker
// then only takes the access that is there.
void OrdaneDetailViewController::extractItems(const QList<ZPArchiveItemPtr>& items,
                                              const QString& destination) {
    if (isReaderRunning())
        return;
    resetExtractionFlags();
    // Captured by reference and read right after the call, so the answer must come before
    // withFolderAccess returns. Without one it stays false and the refused road is taken.
    bool granted = false;
    Utility::withFolderAccess(QUrl::fromLocalFile(destination), [&](bool answer) { granted = answer; },
                              {.presentPanel = modalAccessPanel()});
    startExtraction(destination, items, granted ? ExtractionRoad::items : ExtractionRoad::refused);
}

void OrdaneDetailViewController::resetExtractionFlags() {
    closeWindowAfterExtraction = false;
    revealDestinationAfterExtraction = false;
    selectExtractedItemsAfterExtraction = false;
    extractedItemURLs.clear();
    destinationChildrenBeforeExtraction.clear();
}

void OrdaneDetailViewController::startExtraction(const QString& destination,
                                                 const QList<ZPArchiveItemPtr>& items, ExtractionRoad road) {
    destion_ = destination;
    dismissSheet(extractArchiveProgressWindowController_);
    auto sheet = std::make_shared<ZPExtractArchiveProgressWindowController>(QUrl::fromLocalFile(path_), true);
    extractArchiveProgressWindowController_ = sheet;
    QPointer<OrdaneDetailViewController> page(this);
    // Carries the result from the sheet's callback to the step after the run. It is shared because
    // both outlive this function.
    auto reported = std::make_shared<qint32>(platform::readerror::Unknown);
    sheet->setDidExtractCompleted([page, reported](qint32 code) {
        *reported = code;
        if (page)
            page->draggItems.clear();
    });
    // The reader gets plain pointers to the sheet, so the sheet has to live as long as the run;
    // the member and the runReader call both receive the shared pointer.
    ordaner_->setNeedsPasswordDelegate(sheet.get());
    ordaner_->setExtractArchiveProgress(sheet.get());
    if (!sheet->window())
        return;
    // Without a host window the sheet is not shown, but the extraction still runs.
    if (QWidget* window = hostWindow())
        platform::beginSheet(window, sheet->window());
    awaitingRunEnd_ = true;
    const QUrl folder = QUrl::fromLocalFile(destination);
    // Everything is captured by value and the page is left out, since this runs on the worker
    // after startExtraction has returned.
    auto work = [folder, items, destination, road](ZPExtractArchive& reader) {
        WorkerPage worker(reader);
        bool ran = false;
        // The refused road matches neither branch, so ran stays false and the failure below is
        // reported. The items road needs no panel, as extractItems has already asked for access.
        if (road == ExtractionRoad::whole)
            ran = Utility::extract(folder, worker, items, destination);
        else if (road == ExtractionRoad::items)
            ran = Utility::extractItems(folder, worker, items, destination, {.withoutPanel = true});
        // Without access the reader never ran: the end is reported all the same, so the
        // sheet closes and the user learns why.
        if (!ran) {
            if (ZPExtractArchiveProgressDelegate* delegate = reader.extractArchiveProgress())
                delegate->extractDidCompleted(platform::readerror::CreateOutputFile);
        }
    };
    runReader(QStringLiteral("extraction"), work, sheet,
              afterSheetPause(reported, &OrdaneDetailViewController::extractionDidComplete));
}

void OrdaneDetailViewController::extractionDidComplete(qint32 code) {
    awaitingRunEnd_ = false;
    if (extractArchiveProgressWindowController_)
        extractArchiveProgressWindowController_->close();
    // Zero is success. The flags are kept on this path because finishExtraction still needs them
    // after the pause.
    if (code == 0) {
        if (revealDestinationAfterExtraction && QFileInfo::exists(destion_))
            platform::workspace().activateFileViewerSelectingURLs({QUrl::fromLocalFile(destion_)});
        QPointer<OrdaneDetailViewController> page(this);
        platform::dispatch::after(finishExtractionPauseMs, this, [page] { page->finishExtraction(); });
        return;
    }
    // A failed request from the file manager must not steer a later extraction.
    resetExtractionFlags();
    // What the user stopped leaves its whole entries and says nothing more.
    if (wasTurnedDown(code))
        return;
    const QString informative = ordaner_->takeFailureMessage(code);
    if (QWidget* window = hostWindow())
        platform::presenter().beginAlert(platform::Alert(texts::extractionFailed, informative), window, {});
}

void OrdaneDetailViewController::finishExtraction() {
    if (!closeWindowAfterExtraction) {
        revealDestinationAfterExtraction = false;
        return;
    }
    std::optional<QUrl> selection;
    // The first entry missing from the snapshot wins, and only that one is selected, however many
    // were added.
    for (const QString& entry : visibleEntries(destion_)) {
        if (!destinationChildrenBeforeExtraction.contains(entry)) {
            selection = QUrl::fromLocalFile(entry);
            break;
        }
    }
    // Reached when the extraction added no new name: if docs was there before and the archive
    // holds docs, the path of docs in the destination is used.
    if (!selection && !extractedItemURLs.isEmpty())
        selection = extractedItemURLs.first();
    // Copied to locals because the reset below clears the flag and closing the window may take the
    // page away.
    const bool select = selectExtractedItemsAfterExtraction;
    const int pause = selectItemPauseMs;
    // Reset before the window closes: the page goes with it.
    resetExtractionFlags();
    if (platform::WindowController* controller = windowController())
        controller->close();
    if (select && selection) {
        // No context object and only the URL captured, so the selection still happens after the
        // page is gone.
        platform::dispatch::after(pause, nullptr, [url = *selection] {
            platform::workspace().activateFileViewerSelectingURLs({url});
        });
    }
}

// The controller of the window that shows this page: the first one up the owner chain.
platform::WindowController* OrdaneDetailViewController::windowController() const {
    QWidget* window = pageWindow();
    for (QObject* owner = parent(); owner && window; owner = owner->parent()) {
        // The search ends at the first controller found: if it belongs to another window the
        // answer is null, and owners further up are not tried.
        if (auto* controller = qobject_cast<platform::WindowController*>(owner))
            return controller->window() == window ? controller : nullptr;
    }
    return nullptr;
}
