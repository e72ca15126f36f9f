#pragma once

#include <QPointF>
#include <QTreeView>
#include <functional>

// The browser's list of the current folder. The browser shows a two-level outline (the
// ".." row with the folder's entries below it); this view draws it as a flat list: no
// indentation, no expand/collapse marks, and nothing the user can fold.
class ZPListOutlineView : public QTreeView {
    Q_OBJECT
public:
    // Called after a right mouse press has been handled, with the press position in the
    // coordinates of the given view (the viewport), so the caller can open a menu there.
    using RightClick = std::function<void(QPointF point, QWidget* view)>;

    explicit ZPListOutlineView(QWidget* parent = nullptr);

    RightClick rightClick;

    // First-column cells of every level start at the left edge of the column and span
    // it; other columns keep the tree's own geometry.
    QRect visualRect(const QModelIndex& index) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};
