#include "Kelvra/window/BuildFileTreeProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"

BuildFileTreeProgressWindowController::BuildFileTreeProgressWindowController(const QUrl& fileURL)
    : ProgressWindowController(fileURL, Frame::sheet) {
    setTitleText(texts::parsingTheArchive, QWIDGETSIZE_MAX);
}

void BuildFileTreeProgressWindowController::onUpdateBuildFileTreeProgress(qint64 progress, qint64 total) {
    onMain([this, progress, total] { showProgress(progress, total); });
}

void BuildFileTreeProgressWindowController::buildDidCompleted(qint32 code) {
    onMain([this, code] {
        fillBar();
        if (didBuildCompleted_)
            didBuildCompleted_(code);
    });
}

BuildFileTreeProgressWindowController::~BuildFileTreeProgressWindowController() {
    // Before the completion handler goes: the reader may still be reporting.
    endReaderCalls();
}
