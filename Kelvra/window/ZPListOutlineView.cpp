#include "Kelvra/window/ZPListOutlineView.h"

#include <QMouseEvent>

ZPListOutlineView::ZPListOutlineView(QWidget* parent)
    : QTreeView(parent) {
    setIndentation(0);
    setRootIsDecorated(false);
    // Folders are entered by a double click, never unfolded in place; the ".." row stays
    // open whatever the user clicks or types.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
}

QRect ZPListOutlineView::visualRect(const QModelIndex& index) const {
    QRect frame = QTreeView::visualRect(index);
    if (!index.isValid() || index.column() != 0 || frame.isEmpty())
        return frame;
    return QRect(columnViewportPosition(0), frame.y(), columnWidth(0), frame.height());
}

void ZPListOutlineView::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::RightButton && rightClick)
        rightClick(event->position(), viewport());
}

void ZPListOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // No expand/collapse marks: the outline must read as a flat list.
}
