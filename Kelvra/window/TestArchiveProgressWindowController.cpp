/*
 * Shows a test run as a bar with a line below it for the current entry's name. Both of the
 * reader's calls are queued to the main thread with copies of their values, and the last one fills
 * the bar before the owner's handler runs.
 */
#include "Kelvra/window/TestArchiveProgressWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

TestArchiveProgressWindowController::TestArchiveProgressWindowController(const QUrl& fileURL)
    : ProgressWindowController(fileURL, Frame::sheet) {
    setTitleText(texts::testingTheArchive, QWIDGETSIZE_MAX);
    lbMsg_ = rdz::NSViewExt::initParent<rdz::ZPLabel>(window(), false);
    lbMsg_->setFont(rdz::NSFontExt::appFont(12));
    // Read after setTitleText has put the bar in its final place, since the message line hangs
    // directly below it.
    const QRect bar = progressIndicator()->geometry();
    lbMsg_->setGeometry(bar.x(), bar.bottom() + 1, bar.width(), lbMsg_->sizeHint().height());
    fitWindowToContent();
}

void TestArchiveProgressWindowController::onTestArchiveProgress(qint64 progress, qint64 total,
                                                                const QString& fileName) {
    // The entry's own name only, whatever folders the reader leaves on it.
    const QString name = fileName.section(QLatin1Char('/'), -1);
    // For "docs/a.txt" the line reads "a.txt". It changes even when the total is 0 and
    // showProgress leaves the bar alone.
    onMain([this, progress, total, name] {
        showProgress(progress, total);
        if (lbMsg_)
            lbMsg_->setText(name);
    });
}

void TestArchiveProgressWindowController::testDidCompleted(qint32 code) {
    onMain([this, code] {
        fillBar();
        if (didTestCompleted_)
            didTestCompleted_(code);
    });
}

TestArchiveProgressWindowController::~TestArchiveProgressWindowController() {
    // Before the completion handler goes: the reader may still be reporting.
    endReaderCalls();
}
