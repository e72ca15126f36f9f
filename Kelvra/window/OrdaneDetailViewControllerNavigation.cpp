#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPListOutlineView.h"

#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

void OrdaneDetailViewController::doubleAction_clickWithSender() {
    openSelectedRow();
}

void OrdaneDetailViewController::double_clickWithSender() {
    previewByDoubleClick();
}

void OrdaneDetailViewController::extract_clickWithSender() {
    chooseDestination();
}

void OrdaneDetailViewController::preview_clickWithSender() {
    preview();
}

// The row is read once: entering a folder or going back reloads the list, and the row
// that then takes the clicked place must not be acted upon.
void OrdaneDetailViewController::openSelectedRow() {
    if (!outlineView_)
        return;
    const QModelIndex current = outlineView_->currentIndex();
    if (!current.isValid() || !outlineView_->selectionModel()->isSelected(current))
        return;
    if (outlineModel_->isParentRow(current.siblingAtColumn(OrdaneOutlineModel::nameColumn))) {
        pathController_->back();
        return;
    }
    const ZPArchiveItemPtr item = outlineModel_->itemAt(current);
    if (!item)
        return;
    if (item->isDir())
        pathController_->push(item);
    else
        previewByDoubleClick();
}

// Only while the list has the focus: in the search field both keys edit the text.
void OrdaneDetailViewController::setUpKeyboardNavigation() {
    ZPListOutlineView* outline = outlineView();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(QKeySequence(key), outline, this, &OrdaneDetailViewController::openSelectedRow,
                      Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Backspace), outline, this, [this] { pathController_->back(); },
                  Qt::WidgetShortcut);
}

QMenu* OrdaneDetailViewController::contextMenu() {
    // One for the whole process; it lives as long as the application.
    static QMenu* const menu = new QMenu;
    return menu;
}

// The list selects the right-clicked row before it reports the click, so the menu follows
// the selection the user sees.
void OrdaneDetailViewController::showContextMenu(QPointF at, QWidget* in) {
    QMenu* menu = contextMenu();
    menu->clear();
    menu->addAction(texts::fill("%@...", texts::extractTo.text()), this,
                    &OrdaneDetailViewController::extract_clickWithSender);
    if (outlineView_) {
        const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
        if (rows.size() == 1) {
            const ZPArchiveItemPtr item = outlineModel_->itemAt(rows.first());
            if (item && !item->isDir())
                menu->addAction(texts::preview, this, &OrdaneDetailViewController::preview_clickWithSender);
        }
    }
    if (in)
        menu->popup(in->mapToGlobal(QPointF(at.x() + 10, at.y())).toPoint());
}
