#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

namespace platform::reading {

// A 7z archive's directory read from its own header, without decoding any entry's data:
// a listing costs the header and no more, however large the solid blocks behind it.
//
// The file begins with a signature header that points at the header proper near the
// end of the file. That header may itself be packed (an "encoded header", LZMA or LZMA2).
// It lists the packed streams, the blocks that decode them (their coders), the files each
// block holds with their sizes, and then each file's name (UTF-16), times and attributes.
struct SevenZipHeader {
    // In the archive's order, which a forward read follows: indexes, names (the header's
    // UTF-16 as it stands, in UTF-8; a byte the tool stored as U+EF80+byte is that byte,
    // a lone surrogate its three bytes, both escaped as EntryNames escapes them), sizes,
    // folder and link flags, modes and times as libarchive gives them; the packed size
    // on the first file of each block (none on the others, 0 on folders and empty files)
    // and the solid flag on the files of a block of more than one, as the tool lists
    // them. Link targets are not read (they are data).
    QList<EntryDictionary> entries;
    // Each entry's name as libarchive gives it (composed to NFC; empty for a name it
    // cannot convert): a read of libarchive's is checked against them before it takes
    // the header's names. Read only when asked for: a listing has no use for them.
    QList<QString> libarchiveNames;
    bool encrypted = false; // some block is encrypted
};

enum class SevenZipHeaderRead {
    Read,
    NotSevenZip, // no 7z signature: some other format
    Declined,    // a 7z this reader leaves to libarchive: a header that does not read,
                 // a coder libarchive may not have, anything unusual
    Damaged,     // a header whose numbers no archive can hold: a size past 64 bits, sizes
                 // that do not add up, packed streams past the file's end, files and
                 // streams that disagree; no reader should list it
    Cut,         // the signature header (its CRC right) puts the header past the file's
                 // end: the archive was cut short, and nothing of it can be listed
};

// `libarchiveNames`: whether to fill header->libarchiveNames.
SevenZipHeaderRead readSevenZipHeader(const QString& path, SevenZipHeader* header, bool libarchiveNames = true);

} // namespace platform::reading
