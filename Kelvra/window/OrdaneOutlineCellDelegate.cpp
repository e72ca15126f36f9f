#include "Kelvra/window/OrdaneOutlineCellDelegate.h"

#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPParentDirectoryRowView.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

QColor textColor(const QStyleOptionViewItem& option) {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    return option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
}

// One line of light 15-point text in `frame`, cut in the middle when it does not fit.
void drawText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& frame,
              const QString& text) {
    if (frame.width() <= 0 || text.isEmpty())
        return;
    const QFont font = OrdaneOutlineCellDelegate::textFont();
    painter->save();
    painter->setFont(font);
    painter->setPen(textColor(option));
    painter->drawText(frame, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideMiddle, frame.width()));
    painter->restore();
}

// The name cell of an entry: its icon 20 points in, the name 5 points after it and at
// least 6 points before the cell's end.
struct ZPFileNameRowView {
    static void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        const int side = OrdaneOutlineCellDelegate::iconSide;
        const QRect icon(option.rect.left() + OrdaneOutlineCellDelegate::iconLeading,
                         option.rect.top() + (option.rect.height() - side) / 2, side, side);
        const QIcon image = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!image.isNull())
            image.paint(painter, icon);
        QRect text = option.rect;
        text.setLeft(icon.right() + 1 + 5);
        text.setRight(option.rect.right() - 6);
        drawText(painter, option, text, index.data(Qt::DisplayRole).toString());
    }
};

// Every other cell: its text from the cell's leading edge.
struct ZPLabelRowView {
    static void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        drawText(painter, option, option.rect, index.data(Qt::DisplayRole).toString());
    }
};

} // namespace

QFont OrdaneOutlineCellDelegate::textFont() {
    return rdz::NSFontExt::appLightFont(15);
}

OrdaneOutlineCellDelegate::OrdaneOutlineCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

OrdaneOutlineCellDelegate::~OrdaneOutlineCellDelegate() {
    delete parentRowView_.data();
}

ZPParentDirectoryRowView* OrdaneOutlineCellDelegate::parentDirectoryRowView() const {
    if (!parentRowView_) {
        parentRowView_ = rdz::NSViewExt::initIsAutoResize<ZPParentDirectoryRowView>(false);
        parentRowView_->setAttribute(Qt::WA_DontShowOnScreen);
        parentRowView_->setTitle("..");
    }
    return parentRowView_;
}

// As wide as the cell's text in the list's type with the room painted around it, and 30
// points high, or more where a large desktop font needs it.
QSize OrdaneOutlineCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QFontMetrics metrics(textFont());
    // Rounded up, and a pixel more: a text a fraction wider than its rounded width is cut.
    const int text =
        qCeil(QFontMetricsF(textFont()).horizontalAdvance(index.data(Qt::DisplayRole).toString())) + 1;
    const int around = index.column() == OrdaneOutlineModel::nameColumn ? iconLeading + iconSide + 5 + 6 : 6;
    return QSize(text + around, std::max(rowHeight, metrics.height() + 4));
}

void OrdaneOutlineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    // The row's background and selection, as the style draws them, without its text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, view);

    const auto* model = qobject_cast<const OrdaneOutlineModel*>(index.model());
    const bool nameColumn = index.column() == OrdaneOutlineModel::nameColumn;
    if (model && model->isParentRow(index) && nameColumn) {
        ZPParentDirectoryRowView* row = parentDirectoryRowView();
        row->resize(option.rect.size());
        painter->save();
        painter->translate(option.rect.topLeft());
        row->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();
        return;
    }

    if (nameColumn)
        ZPFileNameRowView::paint(painter, option, index);
    else
        ZPLabelRowView::paint(painter, option, index);
}
