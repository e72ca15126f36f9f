#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QByteArray>
#include <QList>

namespace platform::reading {

// What the 7zz tool's technical listing ("l -slt") says of one archive.
struct SevenZipListing {
    QList<EntryDictionary> entries;       // in the tool's order, which "e -so" follows
    QList<quint32> crcs;                  // per entry; 0 with hasCrc false
    QList<bool> hasCrc;
    bool encryptedHeaders = false;        // the listing itself needed the password
    bool damaged = false;                 // a size that is no signed 64-bit number (left unset)
};

// Parses the tool's standard output. Entries follow the "----------" line as blocks of
// "Key = value" lines separated by blank lines; times are the tool's local time.
SevenZipListing parseSevenZipListing(const QByteArray& output);

// The standard CRC-32 the tool records, continued over `data`.
quint32 crc32(quint32 crc, const char* data, qint64 size);

} // namespace platform::reading
