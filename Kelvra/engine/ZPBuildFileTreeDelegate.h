#pragma once

#include "Kelvra/engine/ReaderDelegate.h"

#include <QtGlobal>

// Progress and result of listing an archive into its entry tree. Called on the worker
// thread that lists; the tree may be read elsewhere only after buildDidCompleted.
class ZPBuildFileTreeDelegate : public virtual ReaderDelegate {
public:
    // After each entry: its position in the archive (skipped entries count too) and the
    // number of entries.
    virtual void onUpdateBuildFileTreeProgress(qint64 progress, qint64 total) = 0;
    // Once at the end of every listing; 0 is success, else a reader result code.
    virtual void buildDidCompleted(qint32 code) = 0;
};
