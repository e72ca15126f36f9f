/*
 * Builds tree views and describes their columns. makeTableColumn only fills in a description;
 * nothing shows until applyTo puts it on a header section. The view needs its model by then, since
 * the sections come from the model's columns and the title is stored there.
 */
#include "Rudedoruz/NSOutlineViewExt.h"

#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"

#include <QHeaderView>
#include <QTreeView>

namespace rdz {

void NSTableColumn::applyTo(QTreeView* view, int section) const {
    QHeaderView* header = view->header();
    // Font, alignment and highlighting belong to the whole header, so the column applied last
    // decides them for all sections. Only the width and title are per section.
    header->setFont(headerFont);
    header->setDefaultAlignment(headerAlignment);
    header->setHighlightSections(headerSelectable);
    header->resizeSection(section, int(width));
    if (QAbstractItemModel* model = view->model())
        model->setHeaderData(section, Qt::Horizontal, title);
}

NSTableColumn NSOutlineViewExt::makeTableColumn(const QString& title, const QString& identifier,
                                                double width) {
    NSTableColumn column;
    column.identifier = identifier;
    column.title = title;
    column.width = width;
    column.headerFont = NSFontExt::appFont(13);
    return column;
}

QTreeView* NSOutlineViewExt::makeOutlineView(QAbstractItemDelegate* delegate,
                                             QAbstractItemModel* dateSource) {
    auto* view = new QTreeView;
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, NSColorExt::initHex("ffffff", 0.001));
    view->setPalette(palette);
    if (delegate)
        view->setItemDelegate(delegate);
    view->setModel(dateSource);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Section 0 exists only once a model with columns is set. The mode for all sections comes
    // first, because it would overwrite this one.
    if (dateSource && dateSource->columnCount() > 0)
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return view;
}

} // namespace rdz
