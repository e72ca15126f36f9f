#include "Kelvra/window/OrdaneDetailViewController.h"

// Nothing is taken from a drag yet.
Qt::DropAction OrdaneDetailViewController::dragEnter(QDropEvent*) {
    return Qt::IgnoreAction;
}

void OrdaneDetailViewController::dragExit(QDragLeaveEvent*) {}

bool OrdaneDetailViewController::performDragOperation(QDropEvent*) {
    return false;
}
