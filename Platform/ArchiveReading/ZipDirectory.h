#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

namespace platform::reading {

// libarchive tells neither compressed sizes nor which entries are encrypted before their
// data is read; a zip's central directory records both, so it is read directly (one
// read of the directory at the end of the file) and matched to the listed entries.
// Does nothing for files that are no zip.
void addZipDetails(const QString& path, QList<EntryDictionary>& entries);

} // namespace platform::reading
