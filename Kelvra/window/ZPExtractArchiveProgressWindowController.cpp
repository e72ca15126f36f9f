/*
 * Shows an extraction in either kind of panel, with a busy bar until the first count above zero.
 * Progress and completion both move to the main thread, where the bar is filled before the owner's
 * handler gets the code.
 */
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"

namespace {
// Narrower than the room inside the margins, 410 in a sheet and 420 in a standalone window, so
// this is the limit that cuts a long name.
constexpr int titleWidth = 400;
}

ZPExtractArchiveProgressWindowController::ZPExtractArchiveProgressWindowController(const QUrl& fileURL,
                                                                                   bool isSheet)
    : ProgressWindowController(fileURL, isSheet ? Frame::sheet : Frame::standAlone)
    , isSheet_(isSheet) {
    window()->setWindowTitle(QString()); // the label names the archive
    setTitleText(texts::fill(texts::extractingItem, fileURL.fileName()), titleWidth);
    startIndeterminate();
}

void ZPExtractArchiveProgressWindowController::onUpdateExtractArchiveProgress(qint64 progress, qint64 total) {
    onMain([this, progress, total] { showProgress(progress, total); });
}

void ZPExtractArchiveProgressWindowController::extractDidCompleted(qint32 code) {
    onMain([this, code] {
        fillBar();
        if (didExtractCompleted_)
            didExtractCompleted_(code);
    });
}

ZPExtractArchiveProgressWindowController::~ZPExtractArchiveProgressWindowController() {
    // Before the completion handler goes: the reader may still be reporting.
    endReaderCalls();
}
