#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

namespace platform::reading {

// Lists a zip from its central directory alone: one read at the end of the file instead
// of a visit to every entry's local header, and it records what libarchive does not
// tell (compressed sizes, encryption before the data is read). Entries come in the
// order libarchive's forward read meets them (by the offset of their local header), so
// the indexes agree with the passes that read the data. A link's target lives in its
// data and is left unset. Names follow zipEntryName(), and every reading of the zip takes
// them from here. Returns false, leaving `entries` alone, for anything it does not fully
// understand (multi-disk, encrypted directory, two records of one local header, damage);
// the caller then lists with libarchive.
bool listZipDirectory(const QString& path, QList<EntryDictionary>* entries);

} // namespace platform::reading
