#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QTreeView>
#include <functional>

class QDrag;
class QMimeData;

// The browser's list of the current folder. The browser shows a two-level outline (the
// ".." row with the folder's entries below it); this view draws it as a flat list: no
// indentation, no expand/collapse marks, and nothing the user can fold.
//
// Its columns are never narrower than their header's title, and each listing widens them
// to their cells' texts, up to a limit past which a text is cut; a column that stretches
// takes what the others leave, and no less than its own texts need up to that limit.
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
    void setModel(QAbstractItemModel* model) override;

    // The width in points up to which a column grows for its cells' texts.
    static constexpr int widestFittedColumn = 240;
    // The least width in points of any column, the stretching one too.
    static constexpr int narrowestColumn = 100;
    // Widens every column that does not stretch to what its title and its cells need.
    void fitColumnsToText();

    // A drag of `data` that shows the draggable selected rows as they are shown, held where
    // the pointer is on them (at their nearest point when it has left them).
    QDrag* dragOfSelection(QMimeData* data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The drag of the selected rows, run so that targets which ask for the data before the
    // drop are served too.
    void startDrag(Qt::DropActions supportedActions) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool stretches(int section) const;
    void keepTitleWhole(int section, int size);
    void keepNamesWhole();

    int nameSection_ = -1; // the column that stretches, once seen

    QList<QMetaObject::Connection> modelConnections_;
};
