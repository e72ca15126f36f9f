/*
 * Decides which entries of the current folder the list shows and in what order, and keeps the
 * selection when that changes. items_ holds the folder's children after the search filter,
 * displayItems() puts them in the chosen order, and the model takes the result in reload(). A
 * change of folder reloads at once, while a sort click or a search edit only updates the state and
 * calls postReload(). The posted reload reads items_ and the sorter when it runs, so several
 * changes before it end in one reload with the latest state.
 */
#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/window/ArchiveView.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPListOutlineView.h"
#include "Platform/Core/Dispatch.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QLineEdit>
#include <algorithm>

void OrdaneDetailViewController::pathDidChange() {
    const ZPArchiveItemPtr folder = pathController_->forwards().top();
    root_ = folder;
    items_ = folder ? folder->children() : QList<ZPArchiveItemPtr>();
    // Text still in the search field goes on filtering after a change of folder.
    const QString query = archiveView_->searchField->text();
    if (!query.isEmpty())
        items_ = filterItems(items_, query);
    outlineView();
    outlineModel_->reload(folder, displayItems());
    // The model reset makes the view forget what was expanded; left collapsed, the ".." row would
    // hide the entries.
    if (outlineModel_->hasParentRow())
        outlineView_->expand(outlineModel_->parentRowIndex());
}

QList<ZPArchiveItemPtr> OrdaneDetailViewController::displayItems() const {
    // With no sort key the entries stay in the order children() gave them.
    if (fileSorter_.kind().key == FileSortKind::Key::none)
        return items_;
    return fileSorter_.sort(items_);
}

namespace {

// The sort key behind each column's identifier.
const QList<std::pair<QString, FileSortKind::Key>>& sortKeys() {
    static const QList<std::pair<QString, FileSortKind::Key>> keys = {
        {"name", FileSortKind::Key::name},
        {"size", FileSortKind::Key::size},
        {"compressSize", FileSortKind::Key::compressSize},
        {"time", FileSortKind::Key::time},
        {"type", FileSortKind::Key::type}};
    return keys;
}

} // namespace

void OrdaneDetailViewController::sort(const QString& by) {
    const auto& keys = sortKeys();
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == by; });
    if (key == keys.end())
        return;
    FileSortKind kind = fileSorter_.kind();
    // The same column again flips the direction, another column starts ascending: "name", "name",
    // "size" gives {name, true}, {name, false}, {size, true}.
    if (kind.key == key->second)
        kind.ascending = !kind.ascending;
    else
        kind = {key->second, true};
    fileSorter_.setKind(kind);
    showSortIndicator();
    postReload();
}

// The header's own toggle knows nothing of the sorter; the arrow is set from the kind
// after every click. A kind that is "ascending" puts the greatest key first, which reads
// as a descending column.
void OrdaneDetailViewController::showSortIndicator() {
    const FileSortKind kind = fileSorter_.kind();
    // No column matches the kind "none", so the section stays -1, which makes QHeaderView show no
    // arrow.
    int section = -1;
    for (const auto& [identifier, key] : sortKeys()) {
        // Sections are found by identifier because the two lists differ in order: "time" is fourth
        // among the sort keys but is section 4, the fifth column.
        if (key == kind.key)
            section = int(OrdaneOutlineModel::columnIdentifiers().indexOf(identifier));
    }
    outlineView()->header()->setSortIndicator(section,
                                              kind.ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void OrdaneDetailViewController::searchTextDidChange(const QString& text) {
    // Emptied text changes nothing here; searchDidEnd() puts the full list back.
    if (text.isEmpty())
        return;
    const ZPArchiveItemPtr folder = root();
    // Filters the folder's children, not items_, so shortening "ab" to "a" brings back entries the
    // longer text had removed.
    items_ = filterItems(folder ? folder->children() : QList<ZPArchiveItemPtr>(), text);
    postReload();
}

void OrdaneDetailViewController::searchDidEnd() {
    const ZPArchiveItemPtr folder = root();
    items_ = folder ? folder->children() : QList<ZPArchiveItemPtr>();
    postReload();
}

QList<ZPArchiveItemPtr> OrdaneDetailViewController::filterItems(const QList<ZPArchiveItemPtr>& items,
                                                                const QString& query) {
    const QString needle = query.toLower();
    QList<ZPArchiveItemPtr> found;
    for (const ZPArchiveItemPtr& item : items) {
        if (item->name().toLower().contains(needle))
            found.append(item);
    }
    return found;
}

QList<ZPArchiveItemPtr> OrdaneDetailViewController::selectedItems() const {
    QList<ZPArchiveItemPtr> selected;
    if (!outlineView_)
        return selected;
    // selectedRows() counts a row only when all its columns are selected.
    QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
    // Top to bottom as the list shows them; the ".." row (top level) comes first anyway.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        if (a.parent().isValid() != b.parent().isValid())
            return !a.parent().isValid();
        return a.row() < b.row();
    });
    for (const QModelIndex& row : rows) {
        // The ".." row has no entry, so it drops out here.
        if (ZPArchiveItemPtr item = outlineModel_->itemAt(row))
            selected.append(item);
    }
    return selected;
}

// Sorting and searching reload after the current event, like the click or key that asked.
void OrdaneDetailViewController::postReload() {
    if (reloadPosted_)
        return;
    reloadPosted_ = true;
    platform::dispatch::main(this, [this] {
        // Cleared before the reload, so a request made while it runs posts another one.
        reloadPosted_ = false;
        reloadKeepingSelection();
    });
}

// Rows move when the order or the search changes; the selection follows the entries,
// so what the user sees selected is what an extraction takes.
void OrdaneDetailViewController::reloadKeepingSelection() {
    // Read before the model is reset, which clears the selection and makes the old indexes
    // invalid. The shared pointers stay good.
    const QList<ZPArchiveItemPtr> selected = selectedItems();
    // selectedItems() leaves out "..", so its selection is remembered apart.
    const bool parentRowSelected =
        outlineModel_->hasParentRow() && outlineView()->selectionModel()->isRowSelected(0, QModelIndex());
    outlineModel_->reload(root(), displayItems());
    if (outlineModel_->hasParentRow())
        outlineView_->expand(outlineModel_->parentRowIndex());
    QItemSelection selection;
    const int lastColumn = outlineModel_->columnCount() - 1;
    if (parentRowSelected)
        selection.select(outlineModel_->parentRowIndex(), outlineModel_->parentRowIndex(lastColumn));
    for (const ZPArchiveItemPtr& item : selected) {
        const QModelIndex first = outlineModel_->indexOf(item.get());
        // An entry the filter has taken out has no index any more and leaves the selection. The
        // range runs over every column, so that selectedRows() finds the row again.
        if (first.isValid())
            selection.select(first, first.siblingAtColumn(lastColumn));
    }
    outlineView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
