#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Session.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/Int64Ext.h"

#include <QFileInfo>

void OrdaneDetailViewController::open(const QUrl& url) {
    openArchive(url.toLocalFile());
}

void OrdaneDetailViewController::chooseArchive() {
    platform::FilePanel panel;
    panel.allowsMultipleSelection = false;
    panel.canChooseDirectories = false;
    panel.canChooseFiles = true;
    panel.message = texts::chooseFilesToExtract;
    QWidget* window = hostWindow();
    if (!window)
        return;
    QPointer<OrdaneDetailViewController> page(this);
    platform::presenter().beginPanel(panel, window, [page](const platform::PanelResult& result) {
        if (page && result.response == platform::ModalResponse::OK && !result.urls.isEmpty())
            page->openArchive(result.url().toLocalFile());
    });
}

// The reader runs one operation at a time: an open that arrives while one runs (a drop on
// the sheet's window, say) is refused, and the run under way goes on as it was.
void OrdaneDetailViewController::openArchive(const QString& path) {
    if (isReaderRunning())
        return;
    // A FIFO, socket or device never reaches the reader: opening one may wait forever.
    if (platform::reading::existsButIsNotRegularFile(path)) {
        QPointer<OrdaneDetailViewController> page(this);
        reportOpenFailure(platform::readerror::OpenFile);
        if (page)
            continueDroppedArchives();
        return;
    }
    ordaner_->open(path);
    path_ = path;
    dismissSheet(buildFileTreeProgressWindowController_);
    auto sheet = std::make_shared<BuildFileTreeProgressWindowController>(QUrl::fromLocalFile(path));
    buildFileTreeProgressWindowController_ = sheet;
    // The code the sheet saw; the page acts on it once the run has wound down, so a
    // completion that starts the next run finds the reader free.
    auto reported = std::make_shared<qint32>(-1);
    sheet->setDidBuildCompleted([reported](qint32 code) { *reported = code; });
    if (sheet->window()) {
        if (QWidget* window = hostWindow())
            platform::beginSheet(window, sheet->window());
    }
    ordaner_->setNeedsPasswordDelegate(sheet.get());
    ordaner_->setBuildFiledelegate(sheet.get());
    awaitingRunEnd_ = true;
    runReader(QStringLiteral("listing"), [](ZPExtractArchive& reader) { reader.buildFileTree(); }, sheet,
              afterSheetPause(reported, &OrdaneDetailViewController::archiveDidOpen));
}

void OrdaneDetailViewController::archiveDidOpen(qint32 code) {
    awaitingRunEnd_ = false;
    if (buildFileTreeProgressWindowController_)
        buildFileTreeProgressWindowController_->close();
    if (code != 0) {
        archiveDidFailToOpen(code);
        return;
    }
    const ZPArchiveItemPtr root = ordaner_->root();
    destion_ = ordaner_->orgingPath();
    pathController_->forwards().items().clear();
    pathController_->backs().items().clear();
    pathController_->push(root);
    showArchiveTexts(*root);
    // Cleared after the call whatever the closure did, so one it stores itself is dropped.
    const std::function<void()> completion = archiveOpenedCompletion;
    QPointer<OrdaneDetailViewController> page(this);
    if (completion)
        completion();
    if (page) {
        archiveOpenedCompletion = nullptr;
        archiveOpenFailed = nullptr;
        continueDroppedArchives();
    }
}

void OrdaneDetailViewController::showArchiveTexts(const ZPArchiveItem& root) {
    const QString summary = texts::fill(texts::archiveSummary, root.dirCount(), root.fileCount(),
                                        rdz::Int64Ext::format2ByteCountString(root.originalSize()),
                                        rdz::Int64Ext::format2ByteCountString(root.compressedSize()));
    statusView_->setTitle(summary);
    const QString fileName = QFileInfo(root.path()).fileName();
    archiveView_->setTitle(texts::fill(texts::compressedFileTitle, fileName));
    if (QWidget* window = pageWindow())
        window->setWindowTitle(fileName);
}

// The page goes back to showing no archive: what it showed before belongs to a file the
// reader no longer reads. The caller's closures are dropped, the failure told once; a
// listing the user turned down is no failure to show.
void OrdaneDetailViewController::archiveDidFailToOpen(qint32 code) {
    const bool shown = !wasTurnedDown(code);
    code = ordaner_->takeFailureCode(code);
    path_.clear();
    destion_.clear();
    pathController_->clear();
    statusView_->setTitle({});
    archiveView_->setTitle({});
    if (QWidget* window = pageWindow())
        window->setWindowTitle({});
    QPointer<OrdaneDetailViewController> page(this);
    reportOpenFailure(code, shown);
    if (page)
        continueDroppedArchives();
}

void OrdaneDetailViewController::reportOpenFailure(qint32 code, bool shown) {
    const std::function<void(int)> failed = std::exchange(archiveOpenFailed, nullptr);
    archiveOpenedCompletion = nullptr;
    if (QWidget* window = shown ? hostWindow() : nullptr)
        platform::presenter().beginAlert(platform::Alert(texts::unableToOpenArchive, openErrorMessage(code)),
                                         window, {});
    if (failed)
        failed(code);
}

QString OrdaneDetailViewController::openErrorMessage(qint32 code) {
    using namespace platform::readerror;
    // Tested as code - 2 unsigned: codes below 2 wrap round and go with those above 24.
    if (quint32(code) - 2u <= 22u) {
        switch (code) {
        case BufferBoundary:
        case BufferLength:
            return texts::archiveIncompleteOrUnreadable;
        case DataCorruption:
        case ExtractionError:
        case Checksum:
        case VerificationFailed:
        case DiskStructure:
        case UnknownDataFormat:
            return texts::archiveDamaged;
        case UnsupportedType:
            return texts::formatOrMethodNotSupported;
        case ResourceNotFound:
        case OpenFile:
        case UnknownFileSystem:
        case FolderExists:
            return texts::archiveCannotBeAccessed;
        case UnknownFileType:
            return texts::notRecognizedAsArchive;
        case InvalidPassword:
            return texts::passwordMissingOrIncorrect;
        case EmptyFile:
            return texts::selectedFileIsEmpty;
        default:
            break;
        }
    }
    return extractionErrorMessage(code);
}
