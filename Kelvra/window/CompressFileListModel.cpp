#include "Kelvra/window/CompressFileListModel.h"

#include "Kelvra/engine/LocalizedTexts.h"

#include <QFileInfo>

CompressFileListModel::CompressFileListModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void CompressFileListModel::setFilePaths(const QList<QUrl>& urls) {
    beginResetModel();
    filePaths_ = urls;
    sizes_.clear();
    sizes_.reserve(urls.size());
    for (const QUrl& url : urls)
        sizes_.append(measureSource(url));
    endResetModel();
}

QString CompressFileListModel::columnIdentifier(int column) {
    switch (column) {
    case nameColumn:
        return QStringLiteral("name");
    case typeColumn:
        return QStringLiteral("type");
    case sizeColumn:
        return QStringLiteral("size");
    default:
        return {};
    }
}

int CompressFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(filePaths_.size());
}

int CompressFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant CompressFileListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= filePaths_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::DecorationRole:
        if (index.column() == nameColumn)
            return icons_.icon(QFileInfo(filePaths_[row].toLocalFile()));
        return {};
    case Qt::TextAlignmentRole:
        return int((index.column() == sizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QString CompressFileListModel::cellText(int row, int column) const {
    const QUrl& url = filePaths_[row];
    switch (column) {
    case nameColumn:
        return sourceFileName(url);
    case typeColumn:
        return sourceTypeText(url);
    case sizeColumn:
        return sourceSizeText(sizes_[row]);
    default:
        return {};
    }
}

QVariant CompressFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A column's title sits on the side its values line up on.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int((section == sizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case nameColumn:
        return texts::name.text();
    case typeColumn:
        return texts::type.text();
    case sizeColumn:
        return texts::size.text();
    default:
        return {};
    }
}
