/*
 * Passes drags on to a delegate and turns its answers into accepted or ignored events. The action
 * chosen on entry is kept in entered_, repeated on each move, and cleared when the drag leaves or
 * drops.
 */
#include "Rudedoruz/NSScrollViewEx.h"

namespace rdz {
namespace {

void answer(QDropEvent* event, Qt::DropAction action) {
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace

NSScrollViewEx::NSScrollViewEx(QWidget* parent)
    : QScrollArea(parent) {}

void NSScrollViewEx::dragEnterEvent(QDragEnterEvent* event) {
    entered_ = delegate_ ? delegate_->dragEnter(event) : genericOperation;
    answer(event, entered_);
}

void NSScrollViewEx::dragMoveEvent(QDragMoveEvent* event) {
    // The answer given on entry holds for the whole drag over the view.
    answer(event, entered_);
}

void NSScrollViewEx::dragLeaveEvent(QDragLeaveEvent* event) {
    entered_ = Qt::IgnoreAction;
    if (delegate_)
        delegate_->dragExit(event);
}

void NSScrollViewEx::dropEvent(QDropEvent* event) {
    // Read before it is cleared. A refused entry falls back to a copy here, so the delegate's
    // answer alone decides the drop.
    const Qt::DropAction action = entered_ == Qt::IgnoreAction ? genericOperation : entered_;
    entered_ = Qt::IgnoreAction;
    const bool taken = delegate_ ? delegate_->performDragOperation(event) : true;
    answer(event, taken ? action : Qt::IgnoreAction);
}

} // namespace rdz
