#pragma once

#include <QString>

namespace platform {

// Removes the item at `path` and, for a folder, everything in it, without following
// symbolic links. Folders copied read-only are made writable first, so a tree this
// process copied can always be removed again. Returns false when something stayed.
bool removeItem(const QString& path);

} // namespace platform
