#pragma once

#include <QFont>
#include <QString>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QTreeView;

namespace rdz {

// A list column as the system describes it. Qt keeps columns in the model and the
// header, so the description is applied to a view's section.
struct NSTableColumn {
    QString identifier;
    QString title;
    double width = 0;
    QFont headerFont;
    Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool headerSelectable = false;

    // Sets the section's width and header look, and its title in the model when the
    // model takes header titles.
    void applyTo(QTreeView* view, int section) const;
};

struct NSOutlineViewExt {
    static NSTableColumn makeTableColumn(const QString& title, const QString& identifier, double width);
    // An outline view with an almost transparent white background, only the first column
    // taking up width changes, the given item delegate and model.
    static QTreeView* makeOutlineView(QAbstractItemDelegate* delegate, QAbstractItemModel* dateSource);
};

} // namespace rdz
