#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Copies the item at `source` to `destination`, which must not exist yet: folders with
// their whole contents, regular files with their data, and for every item its mode,
// times and, where the process may, its owner. Symbolic links are copied as links, never
// followed, the source itself included. Extended attributes and ACLs are not copied.
//
// Nothing is ever opened for reading that could block or reach a device: FIFOs are
// recreated as FIFOs, while sockets and device nodes are left out.
//
// Folders in `excludedFolders` (compared by identity, not by spelling) are left out
// wherever they occur, so a copy can be made into a folder inside its own source.
//
// Throws PosixError with the path of the item that failed; what was copied so far stays.
void copyItem(const QString& source, const QString& destination, const QStringList& excludedFolders = {});

} // namespace platform
