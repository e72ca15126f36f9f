#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class ZPParentDirectoryRowView;

// Paints the cells of the browser's list, one painter for every row instead of a widget
// per cell: a name cell is a 24-point icon 20 points in and the name 5 points after it,
// cut in the middle; every other cell is one line of text at the cell's leading edge,
// cut in the middle. Texts are light 15-point type in the system's text colour. The
// ".." row's name cell is a ZPParentDirectoryRowView, drawn in place.
class OrdaneOutlineCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    static constexpr int iconSide = 24;
    static constexpr int iconLeading = 20;

    // The type of every cell's text.
    static QFont textFont();

    explicit OrdaneOutlineCellDelegate(QObject* parent = nullptr);
    ~OrdaneOutlineCellDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The cell that draws the ".." row; made on first use, never shown on its own.
    ZPParentDirectoryRowView* parentDirectoryRowView() const;

private:
    mutable QPointer<ZPParentDirectoryRowView> parentRowView_;
};
