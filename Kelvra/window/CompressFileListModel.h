#pragma once

#include "Kelvra/window/CompressSources.h"

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QList>
#include <QUrl>

// The rows of the compress list: one source per row, with name, type and size columns.
// Sizes are measured once when a row joins, never while painting. A file is measured at
// once (or handed in measured); a folder's size is a walk of all it holds, done on a
// worker: its cell stays empty (and it counts 0) until the walk is in. sizesMeasured()
// tells when no walk of the list is out any more.
class CompressFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, typeColumn, sizeColumn, columnTotal };

    explicit CompressFileListModel(QObject* parent = nullptr);

    const QList<QUrl>& filePaths() const { return filePaths_; }
    // Replaces the list (one model reset) and measures every source of the new list.
    void setFilePaths(const QList<QUrl>& urls);
    // Appends rows whose items were examined already (`items[i]` is measureItem() of
    // `urls[i]`), keeping the rows there are; only the new folders are walked.
    void appendSources(const QList<QUrl>& urls, const QList<SourceSize>& items);
    // Takes those rows out (out-of-range ones ignored); the other rows keep what was
    // measured of them, and only folders whose walk was still out are walked again.
    void removeSourceRows(const QList<int>& rows);
    // Changes each time the list is replaced or rows are removed, not when rows are appended.
    quint64 generation() const { return generation_; }
    // The measurements of the current list, in row order.
    const QList<SourceSize>& sizes() const { return sizes_; }
    // Whether folder walks of the current list are still out.
    bool isMeasuring() const { return measuring_; }

signals:
    // The folder sizes of the current list are in.
    void sizesMeasured();

public:

    // The identifier of a column ("name", "type", "size").
    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int row, int column) const;

    // Walks the folders among rows [first, end) on a worker; with `unmeasuredOnly`, only
    // those whose size is not in yet.
    void walkFolders(int first, int end, bool unmeasuredOnly = false);
    void takeFolderSizes(quint64 generation, const QList<int>& rows, const QList<qint64>& totals);

    QList<QUrl> filePaths_;
    QList<SourceSize> sizes_;
    // Per row: its folder walk is still out (the size cell stays empty meanwhile).
    QList<bool> walking_;
    // Each replacement of the list starts a new generation; walks of an older one are dropped.
    quint64 generation_ = 0;
    int walksOut_ = 0;
    bool measuring_ = false;
    QFileIconProvider icons_;
};
