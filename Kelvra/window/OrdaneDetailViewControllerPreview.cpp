/*
 * Shows or opens the selected entry, having the reader make a temporary copy first when there is
 * none on disk. In that case preview() puts up a progress sheet, makes it the delegate of ordaner_
 * and starts the reader; the sheet's callback leads back to previewDidComplete() on the main
 * thread. isDoubleClick carries the choice between opening and showing across that wait. With or
 * without a wait, a successful preview goes on to openPreviewCopy() or showPreviewOf().
 */
#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/PreviewProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/Workspace.h"

#include <QFileInfo>

namespace {

// The entry of the row the user acted on last while it is selected, else of the last
// selected row.
ZPArchiveItemPtr selectedRowItem(ZPListOutlineView* outline, OrdaneOutlineModel* model) {
    if (!outline || !model)
        return {};
    const QModelIndex current = outline->currentIndex();
    // The current row can be one the user has just deselected, so being current is not enough. For
    // the ".." row the result is null, which callers treat as nothing to preview.
    if (current.isValid() && outline->selectionModel()->isSelected(current))
        return model->itemAt(current);
    const QModelIndexList rows = outline->selectionModel()->selectedRows();
    return rows.isEmpty() ? ZPArchiveItemPtr() : model->itemAt(rows.last());
}

bool hasCopy(const ZPArchiveItem& item) {
    // A URL alone does not prove there is a copy: the temporary file may have been deleted since,
    // so the disk is asked.
    const QString path = item.tempFileURL().toLocalFile();
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

void OrdaneDetailViewController::previewByDoubleClick() {
    const ZPArchiveItemPtr item = selectedRowItem(outlineView_, outlineModel_);
    if (!item || item->isDir())
        return;
    // Set before the call, because preview() reads it to choose between opening and showing.
    isDoubleClick = true;
    preview();
}

void OrdaneDetailViewController::preview() {
    const ZPArchiveItemPtr item = selectedRowItem(outlineView_, outlineModel_);
    if (!item || item->isDir()) {
        isDoubleClick = false;
        return;
    }
    // Comes before the reader check, so an entry that already has its copy can be previewed while
    // the reader is busy.
    if (hasCopy(*item)) {
        if (isDoubleClick) {
            isDoubleClick = false;
            openPreviewCopy(item);
        } else {
            showPreviewOf(item);
        }
        return;
    }
    if (isReaderRunning()) {
        // A flag left set would make a later plain preview open the file instead of showing it.
        isDoubleClick = false;
        return;
    }

    dismissSheet(previewProgressWindowController_);
    auto sheet = std::make_shared<PreviewProgressWindowController>(QUrl::fromLocalFile(path_));
    previewProgressWindowController_ = sheet;
    // Called on the reader's worker: only the main thread may touch the page.
    QPointer<OrdaneDetailViewController> page(this);
    sheet->setDidPreviewCompleted([page](qint32 code, const ZPArchiveItemPtr& done) {
        // The page may go away between the post and the call, so it is looked up again on the main
        // thread.
        platform::dispatch::main(page, [page, code, done] {
            if (page)
                page->previewDidComplete(code, done);
        });
    });
    // The delegates are raw pointers, so the sheet is also handed to runReader() as a shared
    // pointer. They are set before the run starts, as the reader may need a password early on.
    ordaner_->setNeedsPasswordDelegate(sheet.get());
    ordaner_->setPreviewDelegate(sheet.get());
    if (!sheet->window())
        return;
    if (QWidget* window = hostWindow())
        platform::beginSheet(window, sheet->window());
    runReader(QStringLiteral("preview"), [item](ZPExtractArchive& reader) { reader.previewItem(item); }, sheet,
              {});
}

void OrdaneDetailViewController::previewDidComplete(qint32 code, const ZPArchiveItemPtr& item) {
    // The sheet goes first, leaving the host window free for an alert.
    if (previewProgressWindowController_)
        previewProgressWindowController_->close();
    if (code == 0) {
        if (isDoubleClick) {
            isDoubleClick = false;
            // Success without a temporary file opens nothing.
            if (item && !item->tempFileURL().isEmpty())
                openPreviewCopy(item);
        } else {
            showPreviewOf(item);
        }
        return;
    }
    isDoubleClick = false;
    // A code that counts as turned down ends the preview without an alert.
    if (wasTurnedDown(code))
        return;
    const QString informative = ordaner_->takeFailureMessage(code);
    if (QWidget* window = hostWindow())
        platform::presenter().beginAlert(platform::Alert(texts::previewFailed, informative), window, {});
}

void OrdaneDetailViewController::showPreviewOf(const ZPArchiveItemPtr& item) {
    // Set before the panel is given its data source, since previewPanel() reads it to answer the
    // panel.
    previewItem = item;
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->setDataSource(this);
    panel->makeKeyAndOrderFront();
}

// A copy that could run code when opened (a program, a script, a launcher) is only
// ever shown: an archive must not be able to start anything by a double click.
void OrdaneDetailViewController::openPreviewCopy(const ZPArchiveItemPtr& item) {
    if (platform::isLaunchable(item->tempFileURL().toLocalFile())) {
        showPreviewOf(item);
        return;
    }
    platform::workspace().open(item->tempFileURL());
}

int OrdaneDetailViewController::numberOfPreviewItemsInPreviewPanel(platform::PreviewPanel*) {
    return 1;
}

QUrl OrdaneDetailViewController::previewPanel(platform::PreviewPanel*, int) {
    // previewItem does not keep the entry alive. Once the entry is freed the panel still counts
    // one item, but gets an empty URL for it.
    const ZPArchiveItemPtr item = previewItem.lock();
    return item ? item->tempFileURL() : QUrl();
}
