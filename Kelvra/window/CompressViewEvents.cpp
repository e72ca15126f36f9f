// The compress view's answers to clicks, option changes and drops on its list.

#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>

#include <algorithm>

namespace {

// Only file URLs count: text, and URLs of any other scheme, are not sources.
QList<QUrl> droppedFileUrls(const QMimeData* data) {
    QList<QUrl> files;
    // A null drag or one without URLs gives an empty list, so validateDrop() and acceptDrop()
    // refuse it with no check of their own.
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

} // namespace

void CompressView::addFiles_click() {
    if (delegate_)
        delegate_->addFiles();
}

void CompressView::addFolder_click() {
    if (delegate_)
        delegate_->addFolder();
}

void CompressView::remove_click() {
    if (!delegate_)
        return;
    QList<int> rows;
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection lists rows in no promised order, while removeSelected() expects them
    // ascending: rows picked as 5, then 2 go out as 2, 5.
    std::sort(rows.begin(), rows.end());
    delegate_->removeSelected(rows);
}

void CompressView::compress_click() {
    if (delegate_)
        delegate_->compress();
}

void CompressView::clearItems_click() {
    reset();
}

void CompressView::formatChanged() {
    updateEncryptionOptions();
    updateCompressButtonTitle();
}

void CompressView::passwordChanged() {
    updateEncryptionOptions();
}

Qt::DropAction CompressView::validateDrop(const QMimeData* data) const {
    // One file URL is enough: a drag of a web link and a file shows as a copy, and acceptDrop()
    // later passes on just the file.
    return droppedFileUrls(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool CompressView::acceptDrop(const QMimeData* data) {
    const QList<QUrl> files = droppedFileUrls(data);
    if (files.isEmpty() || !delegate_)
        return false;
    // As dropped: the page tells folders from files off the interface thread.
    delegate_->add(files);
    // True means the delegate was given the files, not that they joined the list; it may leave out
    // ones already there.
    return true;
}

bool CompressView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tableView_->viewport() && handleDragEvent(event))
        return true;
    if (watched == tableView_->viewport() && event->type() == QEvent::Resize) {
        // This order matters: the name column takes the width that type and size leave, so those
        // two must have grown first.
        fitColumns();
        fitNameColumn();
    }
    // The run shows and hides the bar; the status takes its room while it is hidden.
    if (watched == progressIndicator_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        placeSubviews();
    return rdz::BaseView::eventFilter(watched, event);
}

bool CompressView::handleDragEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A drag enter event derives from the move event, so this cast suits both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (event->type() == QEvent::DragEnter)
            dragAction_ = validateDrop(drag->mimeData());
        const Qt::DropAction action = dragAction_;
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            // The action is set before accepting, so a source that proposed a move is told its
            // files are copied.
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The drop's data is read afresh here; dragAction_ plays no part.
        if (acceptDrop(drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        // Other events go on through eventFilter(), which still has the viewport's resize to
        // handle.
        return false;
    }
}
