#pragma once

#include "Kelvra/engine/ReaderDelegate.h"

#include <QtGlobal>
#include <memory>

class ZPArchiveItem;

// Result of extracting one entry for preview. Called on the worker thread that extracts;
// the receiver moves to the main thread itself.
class ZPPreviewOrdaneDelegate : public virtual ReaderDelegate {
public:
    // Part of the protocol for symmetry with the other operations; the reader never sends it.
    virtual void onPreviewArchiveProgress(qint64 progress, qint64 total) = 0;
    // Once at the end of every preview, with the item that was asked for; on success its
    // tempFileURL points at the copy.
    virtual void previewDidCompleted(qint32 code, const std::shared_ptr<ZPArchiveItem>& item) = 0;
};
