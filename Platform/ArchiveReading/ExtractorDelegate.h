#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QString>
#include <QtGlobal>

namespace platform {

// What the extractors ask their owner while they work. Every callback is made on the
// thread that called the extractor's operation (parse, run, extract...), synchronously,
// and may block that thread (a password prompt). The extractor does not own its
// delegate; the delegate must outlive every operation it is set for. The defaults
// answer as if no one were asked.
class ExtractorDelegate {
public:
    virtual ~ExtractorDelegate() = default;

    // The archive needs a password and the extractor holds none it has not tried yet.
    // Return the password to try; "" means none (the operation then ends with
    // readerror::InvalidPassword, or readerror::Cancelled when shouldStop() says so).
    // Asked at most once per open pass over the archive.
    virtual QString needsPassword() { return {}; }

    // Progress while an entry's data is written or visited by a simple extractor's run:
    // bytes of the current entry done and its size (-1 when unknown), and bytes of the
    // archive file read so far and its total size (so the run's figures never go back).
    virtual void progress(qint64 entryDone, qint64 entrySize, qint64 runDone, qint64 runTotal) {
        Q_UNUSED(entryDone) Q_UNUSED(entrySize) Q_UNUSED(runDone) Q_UNUSED(runTotal)
    }

    // Progress while parse() reads an archive that has no directory to read at once (a
    // tar, a 7z read forward): bytes of the archive file read so far and its size. Sent
    // in steps of at least half a percent.
    virtual void parseProgress(qint64 done, qint64 total) { Q_UNUSED(done) Q_UNUSED(total) }

    // A simple extractor's run reached `entry`; `path` is where it would be written
    // (the destination joined with the entry's name, before any renaming; "" without a
    // destination). Answer false to skip the entry. While this call runs, an EntryStream
    // opened on the extractor's parser for this entry reads it from the run's own pass.
    virtual bool shouldExtractEntry(const EntryDictionary& entry, const QString& path) {
        Q_UNUSED(entry) Q_UNUSED(path) return true;
    }

    // Asked between entries (and between data blocks of a large entry); true stops the
    // run, which then ends with readerror::Cancelled.
    virtual bool shouldStop() { return false; }

    // A full extractor is about to write the symbolic link `entry`; return the target
    // text to give it. `storedTarget` is the target as the archive records it.
    virtual QString linkTarget(const EntryDictionary& entry, const QString& storedTarget) {
        Q_UNUSED(entry) return storedTarget;
    }
};

} // namespace platform
