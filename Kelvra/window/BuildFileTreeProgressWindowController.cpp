#include "Kelvra/window/BuildFileTreeProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"

#include <utility>

BuildFileTreeProgressWindowController::BuildFileTreeProgressWindowController(const QUrl& fileURL)
    : ProgressWindowController(fileURL, Frame::sheet) {
    setTitleText(texts::parsingTheArchive, QWIDGETSIZE_MAX);
}

void BuildFileTreeProgressWindowController::onUpdateBuildFileTreeProgress(qint64 progress, qint64 total) {
    // A total of 0 measures nothing; it must not take the place of a count that does.
    if (total <= 0)
        return;
    {
        std::lock_guard lock(latestMutex_);
        latestProgress_ = progress;
        latestTotal_ = total;
        if (std::exchange(updatePending_, true))
            return;
    }
    onMain([this] { showLatestProgress(); });
}

void BuildFileTreeProgressWindowController::showLatestProgress() {
    qint64 progress = 0;
    qint64 total = 0;
    {
        std::lock_guard lock(latestMutex_);
        progress = latestProgress_;
        total = latestTotal_;
        updatePending_ = false;
    }
    showProgress(progress, total);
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
