#pragma once

#include "Kelvra/window/CompressSources.h"

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QList>
#include <QUrl>

// The rows of the compress list: one source per row, with name, type and size columns.
// Sizes are measured once each time the list changes, never while painting: a folder's
// size is a walk of all it holds.
class CompressFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, typeColumn, sizeColumn, columnTotal };

    explicit CompressFileListModel(QObject* parent = nullptr);

    const QList<QUrl>& filePaths() const { return filePaths_; }
    // Replaces the list (one model reset) and measures every source of the new list.
    void setFilePaths(const QList<QUrl>& urls);
    // The measurements of the current list, in row order.
    const QList<SourceSize>& sizes() const { return sizes_; }

    // The identifier of a column ("name", "type", "size").
    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int row, int column) const;

    QList<QUrl> filePaths_;
    QList<SourceSize> sizes_;
    QFileIconProvider icons_;
};
