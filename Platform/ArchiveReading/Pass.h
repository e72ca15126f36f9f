#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QString>
#include <QtGlobal>

namespace platform::reading {

// One forward read over an archive, entry by entry, whatever backend does the reading.
// Every call returns an error number of readerror (0 for success) or, for next(), 1
// when it moved onto an entry and 0 at the end.
class Pass {
public:
    virtual ~Pass() = default;

    // Moves onto the next entry (skipping what is left of the current one's data) and
    // fills `entry`, index included. Returns 1, 0 at the end, or -(error number).
    virtual int next(EntryDictionary& entry) = 0;

    // Reads the current entry's data: a count, 0 at its end, -1 on a failure (error()).
    virtual qint64 read(char* buffer, qint64 max) = 0;

    // The same without a copy where the backend can: points `*data` at up to `max`
    // bytes valid until the next call (into `scratch` when it must copy).
    virtual qint64 readView(const char** data, char* scratch, qint64 max) {
        *data = scratch;
        return read(scratch, max);
    }

    // Where the current entry's data has a hole (sparse files), passes over up to `max`
    // bytes of it and returns their count; 0 when the next bytes are data or the end.
    // read() hands out the same hole as zeros.
    virtual qint64 skipHole(qint64 max) {
        Q_UNUSED(max)
        return 0;
    }

    // A symbolic link's target as the current entry's header gave it ("" when none).
    virtual QString currentLinkTarget() const { return {}; }

    // The error number of the last failure, 0 when none.
    virtual int error() const = 0;
    // The error number of damage met and read past (a damaged header), 0 when none.
    virtual int damage() const { return 0; }
    // Entries the read had to pass over because they could not be read at all.
    virtual int failedEntries() const { return 0; }

    // Whether the format records a checksum for its entries.
    virtual bool hasChecksums() const = 0;
    // Whether the current entry's data, read to its end, failed its checksum.
    virtual bool checksumFailed() const = 0;

    // Bytes of the archive file consumed so far, and its size.
    virtual qint64 position() const = 0;
    virtual qint64 total() const = 0;
};

} // namespace platform::reading
