/*
 * Feeds the reader's counts to a bar that starts out busy and turns into a measured one at the
 * first count above zero; the final result goes straight to the owner's handler without touching
 * the bar.
 */
#include "Kelvra/window/PreviewProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"

PreviewProgressWindowController::PreviewProgressWindowController(const QUrl& fileURL)
    : ProgressWindowController(fileURL, Frame::sheet) {
    // QWIDGETSIZE_MAX sets no limit of its own: setTitleText cuts the width to 410, the 450 window
    // less two sheet margins of 20.
    setTitleText(texts::loadingFileContents, QWIDGETSIZE_MAX);
    startIndeterminate();
}

void PreviewProgressWindowController::onPreviewArchiveProgress(qint64 progress, qint64 total) {
    onMain([this, progress, total] { showProgress(progress, total); });
}

void PreviewProgressWindowController::previewDidCompleted(qint32 code,
                                                          const std::shared_ptr<ZPArchiveItem>& item) {
    if (didPreviewCompleted_)
        didPreviewCompleted_(code, item);
}

PreviewProgressWindowController::~PreviewProgressWindowController() {
    // Before the completion handler goes: the reader may still be reporting.
    endReaderCalls();
}
