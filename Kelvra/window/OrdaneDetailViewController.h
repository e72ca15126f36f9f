#pragma once

#include "Kelvra/engine/FileSorter.h"
#include "Kelvra/engine/ZPArchiveItem.h"
#include "Kelvra/window/ArchiveView.h"
#include "Kelvra/window/FunctionView.h"
#include "Kelvra/window/HeadView.h"
#include "Kelvra/window/StatusView.h"
#include "Kelvra/window/ZPListOutlineView.h"
#include "Kelvra/window/ZPPathController.h"
#include "Platform/Ui/PreviewPanel.h"
#include "Platform/Ui/ViewController.h"
#include "Rudedoruz/NSScrollViewEx.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ArchiveInformationWindowController;
class BuildFileTreeProgressWindowController;
class OrdaneOutlineCellDelegate;
class OrdaneOutlineModel;
class PreviewProgressWindowController;
class ProgressWindowController;
class QMenu;
class QDrag;
class QMimeData;
class QTemporaryDir;
class TestArchiveProgressWindowController;
class ZPExtractArchive;
class ZPExtractArchiveProgressWindowController;
namespace platform {
class WindowController;
}

// The browse page of a main window: one archive, its folders, and what the user does
// with its entries. From the top: the tool bar (80 points), the archive bar with the
// title and the search field (32), the list of the folder shown, and the status bar
// (32). The header with back, forward and the folder's name belongs to the page but is
// shown by the window, outside the page's view.
//
// Everything here runs on the main thread. Work on the archive runs on workers through
// runReader, which keeps what the worker uses alive for as long as it runs.
class OrdaneDetailViewController : public platform::ViewController,
                                   public FunctionViewDelegate,
                                   public ZPPathControllerObserver,
                                   public ArchiveViewDelegate,
                                   public rdz::NSScrollViewDragDelegate,
                                   public platform::PreviewPanelDataSource {
    Q_OBJECT
public:
    explicit OrdaneDetailViewController(QObject* parent = nullptr);
    ~OrdaneDetailViewController() override;

    // The bar the main window shows above the page; it is not part of the page's view.
    HeadView* headView() const { return headView_; }
    FunctionView* functionView() const { return functionView_; }
    ArchiveView* archiveView() const { return archiveView_; }
    StatusView* statusView() const { return statusView_; }

    // The history of the folders entered; the header holds it without owning it.
    const std::shared_ptr<ZPPathController>& pathController() const { return pathController_; }
    // The page's reader, the same object for the page's whole life. Workers hold it too.
    const std::shared_ptr<ZPExtractArchive>& ordaner() const { return ordaner_; }
    FileSorter& fileSorter() { return fileSorter_; }

    // The list and the scroll view around it, made on first use.
    ZPListOutlineView* outlineView();
    rdz::NSScrollViewEx* scrollview();
    OrdaneOutlineModel* outlineModel() const { return outlineModel_; }

    // The archive the page shows; empty before an archive was opened.
    QString path() const { return path_; }
    QString destion() const { return destion_; }
    void open(const QUrl& url);
    // Points the reader at the archive and lists it behind the build-tree sheet. Refused
    // while another reader operation of the page runs.
    void openArchive(const QString& path);
    // The end of a listing, a pause after the sheet showed it: the archive's root on
    // show and archiveOpenedCompletion run; or the alert, and the page back to no archive.
    void archiveDidOpen(qint32 code);
    // The message of a failed open's result code.
    static QString openErrorMessage(qint32 code);
    // Extracts the whole archive into `to`; afterwards, on success, reveals the folder,
    // closes the window and selects the new item, each only when asked.
    void extractAll(const QUrl& to, bool closeWindow, bool revealDestination, bool selectExtractedItems);
    // Extracts the selected entries, or the whole archive when none is selected.
    void extractToDestination(const QString& destination);
    // Extracts exactly `items`; asks for access to the folder first when it is needed.
    void extractItems(const QList<ZPArchiveItemPtr>& items, const QString& destination);
    // The end of an extraction, a pause after the sheet showed it.
    void extractionDidComplete(qint32 code);
    // A pause after a successful extraction: closes the window and selects the new item
    // when the file manager's request asked for it.
    void finishExtraction();
    // What the extraction worker runs once it has access to the folder: the whole
    // archive for no items, else those items (only when granted, for the second).
    static void runExtraction(ZPExtractArchive& reader, const QList<ZPArchiveItemPtr>& items,
                              const QString& destination);
    static void runItemExtraction(ZPExtractArchive& reader, bool granted,
                                  const QList<ZPArchiveItemPtr>& items, const QString& destination);

    // --- The list of the folder shown, sorting and search.
    // The folder shown: the top of the history, none before an archive is open.
    ZPArchiveItemPtr root() const { return root_.lock(); }
    // Its entries in archive order, narrowed by the search text.
    const QList<ZPArchiveItemPtr>& items() const { return items_; }
    // Follows a change of the history: the new folder's entries, the search applied.
    void pathDidChange() override;
    // A click on the header of the column `by` (an identifier of OrdaneOutlineModel):
    // a new column sorts greatest first, the same column again flips the direction.
    void sort(const QString& by);
    // The search text changed: the folder's entries whose names contain it.
    void searchTextDidChange(const QString& text);
    // The search field was cleared: every entry of the folder again.
    void searchDidEnd();
    // The entries of `items` whose lower-cased name contains `query` lower-cased, in order.
    static QList<ZPArchiveItemPtr> filterItems(const QList<ZPArchiveItemPtr>& items, const QString& query);
    // The entries of the selected rows, top to bottom; the ".." row is left out.
    QList<ZPArchiveItemPtr> selectedItems() const;

    // --- Navigation, double click and the context menu.
    // A double click: enters a folder, goes back on "..", previews a file.
    void openSelectedRow();
    // The list's keys: Return (and Enter) as a double click, Backspace up a level.
    void setUpKeyboardNavigation();
    // Opens the context menu 10 points right of `at`, in `in`'s coordinates.
    void showContextMenu(QPointF at, QWidget* in);
    // The one context menu of the process, shared by every page; refilled on each use.
    static QMenu* contextMenu();

    // --- The flows of the tool bar, the title button and the menu.
    void chooseArchive() override;
    void chooseDestination() override;
    void testArchive() override;
    void showInformation() override;
    void preview();
    void previewByDoubleClick();
    // The end of a preview copy, on the main thread.
    void previewDidComplete(qint32 code, const ZPArchiveItemPtr& item);
    // The end of a test, on the main thread, a pause after the sheet showed it.
    void testDidComplete(qint32 code);

    // The preview panel shows the copy of `previewItem`, its one item.
    int numberOfPreviewItemsInPreviewPanel(platform::PreviewPanel* panel) override;
    QUrl previewPanel(platform::PreviewPanel* panel, int previewItemAtIndex) override;

    // The latest sheet of each kind; each is replaced by the next one of its kind.
    PreviewProgressWindowController* previewProgressWindowController() const {
        return previewProgressWindowController_.get();
    }
    TestArchiveProgressWindowController* testProgressWindowController() const {
        return testProgressWindowController_.get();
    }
    ArchiveInformationWindowController* archiveInformationWindowController() const {
        return archiveInformationWindowController_.get();
    }
    BuildFileTreeProgressWindowController* buildFileTreeProgressWindowController() const {
        return buildFileTreeProgressWindowController_.get();
    }
    ZPExtractArchiveProgressWindowController* extractArchiveProgressWindowController() const {
        return extractArchiveProgressWindowController_.get();
    }
    // How long a finished sheet stays up with its full bar before the result shows.
    int sheetEndPauseMs = 1000;
    // From a successful extraction to closing the window, and from there to selecting
    // the new item in the file manager.
    int finishExtractionPauseMs = 500;
    int selectItemPauseMs = 300;
    // True while a worker uses the reader, and from then until the page has taken the
    // end of an open or an extraction; the reader runs one operation at a time, and a new
    // one started in that pause would change the tree the page is about to show.
    bool isReaderRunning() const { return runningReaders_ > 0 || awaitingRunEnd_; }

    // --- Entries dragged out of the list, files dragged onto it.
    // What a drag of the selected entries carries: their files' URLs, extracted into a
    // fresh private folder under the cache when the drop target first asks, or the files
    // staged for the same entries by a drag the hand let go too soon. Null (no drag
    // yet) when nothing is selected or the reader is busy, and when the selection is large
    // or the archive's password is still to be settled: the password is asked, the
    // entries are extracted behind the sheet, and then the drag goes on with the files if
    // the hand still holds the button.
    QMimeData* dragData();
    // Extracts `items` on a worker into a fresh private folder that outlives the page,
    // while the interface thread goes on running; their URLs, or none when it failed.
    QList<QUrl> stageDraggedItems(const QList<ZPArchiveItemPtr>& items);
    // Selections of at least this many bytes are extracted before their drag starts.
    qint64 stageBeforeDragBytes = 32 * 1024 * 1024;
    // Starts the drag of entries staged before it, when the hand still holds the button;
    // tests look at the drag instead.
    std::function<void(QDrag*)> stagedDragStarter;
    Qt::DropAction dragEnter(QDropEvent* info) override;
    void dragExit(QDragLeaveEvent* info) override;
    bool performDragOperation(QDropEvent* info) override;
    // The archives a drop opens, in order: the local files among its URLs.
    static QStringList droppedArchives(const QMimeData* data);
    // How long the status line says why a drop or a drag did nothing.
    int noticeMs = 4000;

    // What the flows keep between their steps.
    // Run once after the next successful open, then cleared.
    std::function<void()> archiveOpenedCompletion;
    // Run once when an open fails, with the reader's code; cleared with the completion, so
    // a caller waiting for an open learns of its end either way.
    std::function<void(int code)> archiveOpenFailed;
    bool closeWindowAfterExtraction = false;
    bool revealDestinationAfterExtraction = false;
    bool selectExtractedItemsAfterExtraction = false;
    QList<QUrl> extractedItemURLs;
    QSet<QString> destinationChildrenBeforeExtraction;
    QList<ZPArchiveItemPtr> draggItems;
    int draggingNum = 0;
    bool isDoubleClick = false;
    std::weak_ptr<ZPArchiveItem> previewItem;

public slots:
    void doubleAction_clickWithSender();
    void double_clickWithSender();
    void extract_clickWithSender();
    void preview_clickWithSender();

protected:
    void viewDidLoad() override;

    // Runs `work` with the reader on a global worker, as running work named `what`, begun
    // here on the main thread: a quit that comes before the worker starts still stops it.
    // The worker holds the reader and `panel` (the progress panel the reader reports to),
    // so a page closed mid-run frees nothing the worker uses. The panel closing before the
    // run has ended (the user closed it, or the window it covers) stops the run. When
    // `work` returns the reader's delegates are cleared on the worker; `panel` is let go
    // on the main thread only after what it queued there has run, so its completion is
    // always reported; then `completion` runs on the main thread unless the page is gone.
    void runReader(const QString& what, std::function<void(ZPExtractArchive&)> work,
                   std::shared_ptr<ProgressWindowController> panel, std::function<void()> completion);
    // A run's completion for runReader: `step` with the code the panel reported, a
    // sheetEndPauseMs pause after the run has ended, so the full bar stays up a moment.
    std::function<void()> afterSheetPause(std::shared_ptr<qint32> reported,
                                          void (OrdaneDetailViewController::*step)(qint32));
    // Whether `code` ends the last run because the user turned it down by closing its
    // panel: a stop the user asked for, not a failure to tell.
    bool wasTurnedDown(qint32 code) const;
    // Puts away the sheet of an earlier run of the same kind.
    template <class Sheet> static void dismissSheet(std::shared_ptr<Sheet>& sheet) {
        if (!sheet)
            return;
        if (QWidget* old = sheet->window())
            old->hide();
        sheet->close();
        sheet.reset();
    }

    QString path_;
    QString destion_;

    // The page's window when it is shown; sheets and alerts need one.
    QWidget* hostWindow() const;
    // The window the page's view is in, shown or not; null when it is in none.
    QWidget* pageWindow() const;

private:
    void buildColumns(ZPListOutlineView* view);
    ZPListOutlineView* buildOutlineView();
    void addConstraints();
    // The entries in the order shown: `items` sorted by the sorter's kind.
    QList<ZPArchiveItemPtr> displayItems() const;
    // Reloads the list now, expands the ".." row, and selects again the entries that
    // were selected and are still shown.
    void reloadKeepingSelection();
    void postReload();
    void showSortIndicator();
    void setUpDrag();
    void showPreviewOf(const ZPArchiveItemPtr& item);
    void openPreviewCopy(const ZPArchiveItemPtr& item);
    bool needsDragPassword() const;
    void askDragPassword(std::function<void()> then);
    void stageThenDrag(const QList<ZPArchiveItemPtr>& items);
    void startStagedDrag(const QList<ZPArchiveItemPtr>& items, const QList<QUrl>& urls);
    std::optional<QList<QUrl>> takeStagedForNextDrag(const QList<ZPArchiveItemPtr>& items);
    void startStaging(const QList<ZPArchiveItemPtr>& items, std::function<void(const QList<QUrl>&)> done);
    void stagingDidComplete(qint32 code, const QString& staging);
    void openNextDroppedArchive();
    void continueDroppedArchives();
    void showNotice(const QString& notice);
    void showArchiveTexts(const ZPArchiveItem& root);
    void archiveDidFailToOpen(qint32 code);
    // The open-failure alert when `shown`, and the caller's closures told of the end.
    void reportOpenFailure(qint32 code, bool shown = true);
    // How the worker reaches the folder: Utility's extraction of the whole archive or the
    // selection, its extraction of given items, or not at all (access was refused).
    enum class ExtractionRoad { whole, items, refused };
    void startExtraction(const QString& destination, const QList<ZPArchiveItemPtr>& items,
                         ExtractionRoad road);
    void resetExtractionFlags();
    platform::WindowController* windowController() const;

    QPointer<HeadView> headView_;
    QPointer<FunctionView> functionView_;
    QPointer<ArchiveView> archiveView_;
    QPointer<StatusView> statusView_;
    std::shared_ptr<ZPPathController> pathController_;
    QList<ZPArchiveItemPtr> items_;
    FileSorter fileSorter_;
    std::shared_ptr<ZPExtractArchive> ordaner_;
    QPointer<ZPListOutlineView> outlineView_;
    QPointer<rdz::NSScrollViewEx> scrollview_;
    OrdaneOutlineModel* outlineModel_ = nullptr;
    OrdaneOutlineCellDelegate* cellDelegate_ = nullptr;
    std::weak_ptr<ZPArchiveItem> root_;
    bool reloadPosted_ = false;
    int runningReaders_ = 0;
    bool awaitingRunEnd_ = false;
    // The last run's panel closed before the run had ended.
    bool runTurnedDown_ = false;
    std::shared_ptr<BuildFileTreeProgressWindowController> buildFileTreeProgressWindowController_;
    std::shared_ptr<ZPExtractArchiveProgressWindowController> extractArchiveProgressWindowController_;
    std::shared_ptr<PreviewProgressWindowController> previewProgressWindowController_;
    std::shared_ptr<TestArchiveProgressWindowController> testProgressWindowController_;
    std::unique_ptr<ArchiveInformationWindowController> archiveInformationWindowController_;
    bool askingDragPassword_ = false;
    // The archives of the last drop still to be opened.
    QStringList droppedArchives_;
    // The status line's text from before a notice, and the last notice shown.
    QString titleBeforeNotice_;
    QString shownNotice_;
    // Entries staged for a drag whose button was let go before their files were there, and
    // those files: the next drag of the same entries carries them.
    QList<ZPArchiveItemPtr> stagedForNextDrag_;
    QList<QUrl> stagedForNextDragURLs_;
};
