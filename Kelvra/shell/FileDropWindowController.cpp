#include "Kelvra/shell/FileDropWindowController.h"

#include "Kelvra/engine/TextFunctions.h"

#include <QWidget>

FileDropWindowController::FileDropWindowController(QObject* parent)
    : platform::WindowController(new QWidget, parent) {
    QWidget* frame = window();
    frame->setObjectName("fileDropWindow");
    frame->setWindowTitle(appDisplayName());
    frame->resize(480, 320);
}

FileDropWindowController::~FileDropWindowController() = default;

bool FileDropWindowController::isVisible() const {
    return window() && window()->isVisible();
}

void FileDropWindowController::windowWillClose() {
    emit willClose(this);
}
