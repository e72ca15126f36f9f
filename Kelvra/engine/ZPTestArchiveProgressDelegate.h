#pragma once

#include "Kelvra/engine/ReaderDelegate.h"

#include <QString>

// Progress and result of testing an archive. Called on the worker thread that tests.
class ZPTestArchiveProgressDelegate : public virtual ReaderDelegate {
public:
    // After each entry: entries passed so far, the entry count of the listing, and the
    // last path component of the entry just tested.
    virtual void onTestArchiveProgress(qint64 progress, qint64 total, const QString& fileName) = 0;
    // Once at the end of every test; 0 is success, else a reader result code.
    virtual void testDidCompleted(qint32 code) = 0;
};
