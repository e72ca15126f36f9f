#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace platform::reading {

// The names a tar entry's pax extended header stores (POSIX.1-2001 pax interchange
// format: records "length keyword=value\n" in the data of a header of type 'x'), as
// bytes. libarchive composes the names it reads from pax headers (NFC), so a name stored
// decomposed, and its composed twin beside it, would both read as the composed one.
struct PaxNames {
    QByteArray path;     // empty when the header stores none
    QByteArray linkPath; // the same for the target of a link
};

// Reads `headers`, the headers in front of an entry's own header: one or more pax
// extended headers ('x'), or global ones ('g', whose names are not an entry's), each
// followed by its data and ending where the entry's header starts. False, leaving `names`
// alone, for anything else (a header whose checksum is wrong, a GNU long name beside the
// pax header, bytes that do not end where the data does).
bool readPaxNames(QByteArrayView headers, PaxNames* names);

} // namespace platform::reading
