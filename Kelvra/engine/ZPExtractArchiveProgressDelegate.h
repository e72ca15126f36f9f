#pragma once

#include "Kelvra/engine/ReaderDelegate.h"

#include <QtGlobal>

// Progress and result of an extraction (whole archive or selected entries). Called on
// the worker thread that extracts.
class ZPExtractArchiveProgressDelegate : public virtual ReaderDelegate {
public:
    // Bytes written so far of the whole run, and the run's total bytes.
    virtual void onUpdateExtractArchiveProgress(qint64 progress, qint64 total) = 0;
    // Once at the end of every extraction; 0 is success, else a reader result code.
    virtual void extractDidCompleted(qint32 code) = 0;
};
