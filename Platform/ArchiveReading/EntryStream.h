#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

class ArchiveParser;

// Reads one entry's data, checking its checksum. Opened on a parser: inside a simple
// extractor's shouldExtractEntry() for the entry the run is on, it reads from the run's
// own pass (no second read of the archive); otherwise the parser moves its own forward
// read to the entry. The parser must outlive the stream. Not thread-safe.
class EntryStream {
public:
    EntryStream(ArchiveParser& parser, const EntryDictionary& entry, bool checkChecksum = true);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Positions the stream on the entry. Returns 0 or an error number
    // (readerror::ResourceNotFound, readerror::InvalidPassword,
    // readerror::UnsupportedType for data there is no decoder for, ...).
    int open();

    // Reads up to `max` bytes into `buffer`; returns the count, 0 at the end, -1 on a
    // failure (see error()). A wrong checksum is no read failure: the data is
    // delivered and checksumCorrect() turns false at the end.
    qint64 read(char* buffer, qint64 max);

    // Decodes all remaining data, keeping none. Returns 0 or the failure's number;
    // readerror::Cancelled when the parser's delegate asks the work to stop.
    int readToEnd();

    // Whether the entry's format records a checksum for it (zip, 7z, rar, rar5, lha,
    // cab, xar do; tar, cpio, iso9660, ar do not).
    bool hasChecksum() const;
    // After the end was reached: whether the checksum matched (true without one).
    bool checksumCorrect() const;
    // Bytes produced so far.
    qint64 bytesProduced() const;
    // The error number of the last failure, 0 when none.
    int error() const;

private:
    struct Private;
    Private* d;
};

} // namespace platform
