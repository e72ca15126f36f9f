#pragma once

#include <QString>
#include <QStringList>
#include <set>
#include <sys/types.h>
#include <utility>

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
// With `FileData::linkWherePossible` a regular file becomes a hard link to its source where
// the file system allows one (same volume, a file the process may link), and a copy
// elsewhere. A link shares the source's data, mode, owner and times, so it reads exactly as
// a copy would, for the price of one directory entry; it suits a copy that is only read and
// then removed. Nothing is ever changed on a linked file.
//
// Throws PosixError with the path of the item that failed; what was copied so far stays.
enum class FileData { copy, linkWherePossible };

// What names a folder whatever its spelling: its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

// The identities of the folders that exist among `folders`; the others are left out.
std::set<FileIdentity> fileIdentities(const QStringList& folders);

void copyItem(const QString& source, const QString& destination, const QStringList& excludedFolders = {},
              FileData fileData = FileData::copy);

} // namespace platform
