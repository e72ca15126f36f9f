/*
 * Presents one folder's entries to Qt's views as a tree of one or two levels. reload() swaps the
 * folder and its rows, and the other methods answer from them: index(), parent() and rowCount()
 * describe the tree, itemAt() and indexOf() translate between indexes and entries, and data()
 * makes texts and icons. The internal id of an index tells its level, 0 at the top and 1 below
 * "..". Id 0 is therefore the ".." row in a subfolder but an entry in the root, so it must be read
 * together with hasParentRow().
 */
#include "Kelvra/window/OrdaneOutlineModel.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Rudedoruz/Int64Ext.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

namespace {

QIcon folderIcon() {
    // The style's icon stands in where the desktop has no icon theme.
    return QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

QIcon iconForExtension(const QString& extension) {
    const QIcon plain =
        QIcon::fromTheme("text-x-generic", QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    if (extension.isEmpty())
        return plain;
    // Entries need not exist on disk, so a made-up name is matched by its extension alone and no
    // file is read. "png" gives "name.png" and image/png.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("name.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return plain;
    // From the exact icon to the general one: for image/png "image-png", then "image-x-generic",
    // then the plain file icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plain));
}

} // namespace

const QStringList& OrdaneOutlineModel::columnIdentifiers() {
    // The position is the section number. text() switches on these numbers and nameColumn is 0, so
    // a new order has to be carried over to both.
    static const QStringList identifiers = {"name", "size", "compressSize", "type", "time"};
    return identifiers;
}

// Starts with one empty title per column, so that setHeaderData() has a slot to write to.
OrdaneOutlineModel::OrdaneOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
    , headerTitles_(columnIdentifiers().size())
    , typeLookup_(fileTypeDescription) {}

void OrdaneOutlineModel::reload(const ZPArchiveItemPtr& folder, const QList<ZPArchiveItemPtr>& rows) {
    beginResetModel();
    folder_ = folder;
    rows_ = folder ? rows : QList<ZPArchiveItemPtr>();
    // Maps each entry to its row, so indexOf() needs no scan when a large selection is restored.
    // The raw pointers stay valid because rows_ holds the entries, and both are always replaced
    // together.
    rowOf_.clear();
    rowOf_.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row)
        rowOf_.insert(rows_[row].get(), row);
    endResetModel();
}

QModelIndex OrdaneOutlineModel::parentRowIndex(int column) const {
    return hasParentRow() ? createIndex(0, column, quintptr(0)) : QModelIndex();
}

bool OrdaneOutlineModel::isParentRow(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && hasParentRow() && index.internalId() == 0;
}

bool OrdaneOutlineModel::isEntryIndex(const QModelIndex& index) const {
    // The row is checked here because itemAt() uses it directly to read rows_.
    if (!index.isValid() || index.model() != this || index.row() >= rows_.size())
        return false;
    // In a subfolder the id must be checked: ".." is row 0 as well and would otherwise pass for
    // the first entry.
    return hasParentRow() ? index.internalId() == entryBelowParentRow : true;
}

ZPArchiveItemPtr OrdaneOutlineModel::itemAt(const QModelIndex& index) const {
    return isEntryIndex(index) ? rows_[index.row()] : nullptr;
}

QModelIndex OrdaneOutlineModel::indexOf(const ZPArchiveItem* item, int column) const {
    const auto found = rowOf_.constFind(item);
    if (found == rowOf_.cend())
        return {};
    // The id must equal the one index() gives the same row, since Qt compares ids too; with
    // another id a selection would miss the row.
    return createIndex(*found, column, hasParentRow() ? entryBelowParentRow : quintptr(0));
}

QModelIndex OrdaneOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    // rowCount() is 0 below an entry, so a valid parent that passes this check is the ".." row.
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    return createIndex(row, column, entryBelowParentRow);
}

QModelIndex OrdaneOutlineModel::parent(const QModelIndex& child) const {
    // Entries in the root have id 0 and no parent.
    if (child.isValid() && hasParentRow() && child.internalId() == entryBelowParentRow)
        return parentRowIndex();
    return {};
}

int OrdaneOutlineModel::rowCount(const QModelIndex& parent) const {
    if (!folder_)
        return 0;
    // With three entries, the root has 3 top rows; a subfolder has 1 top row, "..", with 3 below
    // it.
    if (!parent.isValid())
        return hasParentRow() ? 1 : int(rows_.size());
    // By Qt's convention only the first column of a row has children.
    if (isParentRow(parent) && parent.column() == nameColumn)
        return int(rows_.size());
    return 0;
}

int OrdaneOutlineModel::columnCount(const QModelIndex&) const {
    return int(columnIdentifiers().size());
}

QVariant OrdaneOutlineModel::data(const QModelIndex& index, int role) const {
    // Handled first, because ".." has no entry and itemAt() would give null.
    if (isParentRow(index)) {
        if (role == Qt::DisplayRole)
            return index.column() == nameColumn ? QStringLiteral("..") : QString();
        return {};
    }
    const ZPArchiveItemPtr item = itemAt(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(*item, index.column());
    case Qt::ToolTipRole:
        return index.column() == nameColumn ? QVariant(item->name()) : QVariant();
    case Qt::DecorationRole:
        return index.column() == nameColumn ? QVariant(icon(*item)) : QVariant();
    default:
        return {};
    }
}

QString OrdaneOutlineModel::text(const ZPArchiveItem& item, int column) const {
    switch (column) {
    case 0:
        return item.name();
    case 1:
        return rdz::Int64Ext::format2ByteCountString(item.originalSize());
    case 2:
        return rdz::Int64Ext::format2ByteCountString(item.compressedSize());
    case 3:
        return typeText(item);
    case 4:
        // A folder known only from its entries' paths has no time of its own (0): show none
        // rather than the first second of 1970.
        return item.modifyTime() == 0 ? QString() : formattedDate(item.modifyTime());
    default:
        return {};
    }
}

QString OrdaneOutlineModel::typeText(const ZPArchiveItem& item) const {
    if (item.isDir())
        return texts::folder;
    const QString extension = pathExtension(item.path());
    auto cached = typeByExtension_.constFind(extension);
    // The first path seen with an extension decides the description for all the others. A failed
    // lookup is stored too, as the general documents text, and is not repeated. reload() keeps the
    // cache, so a type lookup must be set before rows are drawn to apply to all of them.
    if (cached == typeByExtension_.cend()) {
        const std::optional<QString> description = typeLookup_ ? typeLookup_(item.path()) : std::nullopt;
        cached = typeByExtension_.insert(extension, description.value_or(texts::documents.text()));
    }
    return *cached;
}

QIcon OrdaneOutlineModel::icon(const ZPArchiveItem& item) const {
    if (item.isDir()) {
        // Folders share one icon under a key of their own, apart from the empty key of files
        // without an extension.
        static const QString folderKey = QStringLiteral("/");
        auto cached = iconByExtension_.constFind(folderKey);
        if (cached == iconByExtension_.cend())
            cached = iconByExtension_.insert(folderKey, folderIcon());
        return *cached;
    }
    const QString extension = pathExtension(item.path());
    auto cached = iconByExtension_.constFind(extension);
    if (cached == iconByExtension_.cend())
        cached = iconByExtension_.insert(extension, iconForExtension(extension));
    return *cached;
}

QVariant OrdaneOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headerTitles_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headerTitles_[section];
    return {};
}

bool OrdaneOutlineModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                       int role) {
    // Both roles write the same title: Qt's default for setting is EditRole, while headerData()
    // answers only to DisplayRole.
    if (orientation != Qt::Horizontal || section < 0 || section >= headerTitles_.size() ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    headerTitles_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags OrdaneOutlineModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The ".." row can be selected but not dragged, as it stands for no entry.
    if (dragData_ && !isParentRow(index))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QStringList OrdaneOutlineModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

// The entries dragged are the selected ones, whichever rows the view hands in.
QMimeData* OrdaneOutlineModel::mimeData(const QModelIndexList&) const {
    // The drag takes ownership of the data, so dragData_ has to return a new object on each call.
    return dragData_ ? dragData_() : nullptr;
}

Qt::DropActions OrdaneOutlineModel::supportedDragActions() const {
    // Copy only: after a completed move, Qt's item view would remove or clear the dragged rows in
    // the model.
    return Qt::CopyAction;
}
