#include "Kelvra/window/OrdaneOutlineCellDelegate.h"

#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPParentDirectoryRowView.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QApplication>
#include <QPainter>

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

QSize OrdaneOutlineCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight);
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

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor ink = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QFont font = rdz::NSFontExt::appLightFont(15);
    const QFontMetrics metrics(font);
    const QString text = index.data(Qt::DisplayRole).toString();

    QRect textRect = option.rect;
    if (nameColumn) {
        const QRect iconRect(option.rect.left() + iconLeading, option.rect.center().y() - iconSide / 2 + 1,
                             iconSide, iconSide);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!icon.isNull())
            icon.paint(painter, iconRect);
        textRect.setLeft(iconRect.right() + 1 + 5);
        textRect.setRight(option.rect.right() - 6);
    }
    if (textRect.width() <= 0 || text.isEmpty())
        return;
    painter->save();
    painter->setFont(font);
    painter->setPen(ink);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, Qt::ElideMiddle, textRect.width()));
    painter->restore();
}
