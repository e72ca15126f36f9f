/*
 * Lists the sources to compress as a flat table, kept in three lists that share row numbers and
 * must change together: the URL, the size and a flag for a folder still being walked. Folder
 * totals are summed off the main thread by walkFolders and come back through takeFolderSizes,
 * which fills in the rows and signals once the last batch is in. Each batch remembers the
 * generation it started under; a reset or a removal raises it, which voids older answers, while
 * appending moves no row and keeps it.
 */
#include "Kelvra/window/CompressFileListModel.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Platform/Core/Dispatch.h"

#include <QFileInfo>
#include <QPointer>

CompressFileListModel::CompressFileListModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void CompressFileListModel::setFilePaths(const QList<QUrl>& urls) {
    beginResetModel();
    filePaths_ = urls;
    sizes_.clear();
    sizes_.reserve(urls.size());
    for (const QUrl& url : urls)
        sizes_.append(measureItem(url));
    walking_ = QList<bool>(urls.size(), false);
    ++generation_;
    // Outdated answers return early without counting down, so the count has to restart here
    // together with the new generation.
    walksOut_ = 0;
    measuring_ = false;
    walkFolders(0, int(urls.size()));
    endResetModel();
}

void CompressFileListModel::appendSources(const QList<QUrl>& urls, const QList<SourceSize>& items) {
    Q_ASSERT(urls.size() == items.size());
    // The assertion is gone in release builds, so lists of unequal length are turned away here
    // before any row is added.
    if (urls.isEmpty() || urls.size() != items.size())
        return;
    const int first = int(filePaths_.size());
    // The last row is inclusive: two items added to a list of three become rows 3 to 4.
    beginInsertRows({}, first, first + int(urls.size()) - 1);
    filePaths_.append(urls);
    sizes_.append(items);
    walking_.resize(filePaths_.size(), false);
    walkFolders(first, int(filePaths_.size()));
    endInsertRows();
}

void CompressFileListModel::removeSourceRows(const QList<int>& rows) {
    // One flag per row lets duplicate and out-of-range numbers pass without effect, in whatever
    // order they come.
    QList<bool> removed(filePaths_.size(), false);
    bool any = false;
    for (int row : rows) {
        if (row >= 0 && row < filePaths_.size())
            any = removed[row] = true;
    }
    // With no valid row to remove, the generation stays as it is and walks under way remain good.
    if (!any)
        return;
    beginResetModel();
    // Closes the gaps in place, keeping the order: with row 1 of four removed, row 2 moves to 1
    // and row 3 to 2.
    qsizetype kept = 0;
    for (qsizetype row = 0; row < filePaths_.size(); ++row) {
        if (removed[row])
            continue;
        filePaths_[kept] = std::move(filePaths_[row]);
        sizes_[kept] = sizes_[row];
        walking_[kept] = walking_[row];
        ++kept;
    }
    filePaths_.resize(kept);
    sizes_.resize(kept);
    walking_.resize(kept);
    // Walks still out answer by row; rows have moved, so their answers are dropped and
    // those folders walked again.
    ++generation_;
    walksOut_ = 0;
    measuring_ = false;
    walkFolders(0, int(kept), true);
    endResetModel();
}

// Starts one background batch for the folders in rows first up to but not including end. With
// unmeasuredOnly, folders whose total has already arrived are left alone.
void CompressFileListModel::walkFolders(int first, int end, bool unmeasuredOnly) {
    QList<int> rows;
    QStringList folders;
    for (int row = first; row < end; ++row) {
        if (sizes_[row].isDirectory && (!unmeasuredOnly || walking_[row])) {
            rows.append(row);
            folders.append(filePaths_[row].toLocalFile());
            walking_[row] = true;
        }
    }
    if (folders.isEmpty())
        return;
    ++walksOut_;
    measuring_ = true;
    // The worker gets plain values; the answer goes back through the application object
    // and finds the model only if it is still there.
    QPointer<CompressFileListModel> model(this);
    const quint64 generation = generation_;
    platform::dispatch::global([model, generation, rows, folders] {
        QList<qint64> totals;
        totals.reserve(folders.size());
        for (const QString& folder : folders)
            totals.append(walkFolderSize(folder));
        platform::dispatch::main(nullptr, [model, generation, rows, totals] {
            if (model)
                model->takeFolderSizes(generation, rows, totals);
        });
    });
}

void CompressFileListModel::takeFolderSizes(quint64 generation, const QList<int>& rows,
                                            const QList<qint64>& totals) {
    // Must come before any row is touched: the numbers in an old answer may now mean other rows or
    // lie past the end.
    if (generation != generation_)
        return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        sizes_[rows[i]].bytes = totals[i];
        walking_[rows[i]] = false;
    }
    // Appending can put several batches out at once: with two out, the first answer leaves one and
    // measuring goes on, and the second ends it.
    measuring_ = --walksOut_ > 0;
    // Rows were gathered in ascending order, so first and last span them all; for rows 1 and 4,
    // the unchanged 2 and 3 are merely refreshed too.
    if (!rows.isEmpty())
        emit dataChanged(index(rows.first(), sizeColumn), index(rows.last(), sizeColumn));
    if (!measuring_)
        emit sizesMeasured();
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
        // A folder's size stays blank until its walk has answered.
        return walking_[row] ? QString() : sourceSizeText(sizes_[row]);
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
