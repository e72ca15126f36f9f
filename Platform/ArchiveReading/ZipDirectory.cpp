#include "Platform/ArchiveReading/ZipDirectory.h"

namespace platform::reading {

void addZipDetails(const QString& path, QList<EntryDictionary>& entries) {
    Q_UNUSED(path) Q_UNUSED(entries)
}

} // namespace platform::reading
