#pragma once

#include <QString>

// Putting a finished file in place without ever leaving a half-written destination:
// the file is written in a temporary folder on the destination's file system and then
// renamed over the destination, which is atomic there.
namespace platform {

// Creates a fresh private (0700) temporary folder on the same file system as the folder
// of `destination`: below the user's cache folder ($XDG_CACHE_HOME/kelvra/tmp) when that
// lies on the same file system, else a hidden folder next to the destination. The
// caller removes it. Throws PosixError.
QString makeItemReplacementDirectory(const QString& destination);

// Where those folders go when the cache is on the destination's file system, and the
// prefix of their names there; a crash may leave them behind.
QString itemReplacementCacheFolder();
inline constexpr const char* itemReplacementPrefix = "creation-";
// The prefix of the hidden folders made next to a destination.
inline constexpr const char* besideDestinationPrefix = ".kelvra-";

// Atomically puts `replacement` where `original` is: the old item is gone and the new one
// has its path. Both must be on one file system. Throws PosixError.
void replaceItem(const QString& original, const QString& replacement);

// Moves `source` to `destination`, which must not exist: an item that appeared there in
// the meantime is never overwritten (EEXIST). Throws PosixError.
void moveItem(const QString& source, const QString& destination);

} // namespace platform
