#pragma once

#include "Kelvra/engine/ZPArchiveItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QMimeData>
#include <QStringList>
#include <functional>
#include <optional>

// The rows of the browser's list: in the archive's root, one row per entry; in a
// subfolder, one ".." row whose children are the entries (the list draws both levels as
// one flat list). The rows are shared entries, so a tree replaced by a new listing frees
// nothing still shown. Texts are made when a row is drawn; type descriptions and icons
// are looked up once per extension, because a lookup per row makes a folder of 100,000
// entries crawl.
class OrdaneOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The columns, by identifier, in the order shown.
    static const QStringList& columnIdentifiers();
    static constexpr int nameColumn = 0;

    using TypeLookup = std::function<std::optional<QString>(const QString& path)>;
    // What a drag of the selected rows carries; null starts no drag.
    using DragData = std::function<QMimeData*()>;

    explicit OrdaneOutlineModel(QObject* parent = nullptr);

    // Shows `rows` (already in display order) below `folder`; a folder that is not the
    // archive's root gets the ".." row. A null folder shows nothing.
    void reload(const ZPArchiveItemPtr& folder, const QList<ZPArchiveItemPtr>& rows);

    const ZPArchiveItemPtr& folder() const { return folder_; }
    bool hasParentRow() const { return folder_ && !folder_->isRoot(); }
    // The index of the ".." row; invalid when there is none.
    QModelIndex parentRowIndex(int column = nameColumn) const;
    bool isParentRow(const QModelIndex& index) const;
    // The entry of a row; null for the ".." row and invalid indexes.
    ZPArchiveItemPtr itemAt(const QModelIndex& index) const;
    // The row that shows `item`; invalid when it is not shown.
    QModelIndex indexOf(const ZPArchiveItem* item, int column = nameColumn) const;

    // The type description of a path's extension; the system's by default.
    void setTypeLookup(TypeLookup lookup) { typeLookup_ = std::move(lookup); }
    // Entry rows can be dragged (copied) once this is set; the ".." row never.
    void setDragData(DragData dragData) { dragData_ = std::move(dragData); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    // Entries of a subfolder hang below the ".." row; this id marks them.
    static constexpr quintptr entryBelowParentRow = 1;

    bool isEntryIndex(const QModelIndex& index) const;
    QString text(const ZPArchiveItem& item, int column) const;
    QString typeText(const ZPArchiveItem& item) const;
    QIcon icon(const ZPArchiveItem& item) const;

    ZPArchiveItemPtr folder_;
    QList<ZPArchiveItemPtr> rows_;
    QHash<const ZPArchiveItem*, int> rowOf_;
    QStringList headerTitles_;
    TypeLookup typeLookup_;
    DragData dragData_;
    mutable QHash<QString, QString> typeByExtension_;
    mutable QHash<QString, QIcon> iconByExtension_;
};
