#pragma once

// In place of security-scoped bookmarks and their access calls. Access to folders the user
// chose. On Linux any reachable item is already usable, so "access" is bookkeeping: a
// bookmark is our own record of where an item was and which inode it was (so a replaced
// folder is noticed), and starting or stopping access only counts, so callers can keep
// their start/stop pairs and tests can check them.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

// True when the folder (or file) can be both read and written by this process.
bool isReadableAndWritable(const QString& path);

// A reference that names the item by device and inode ("file:///.file/id=DEV.INO/"); it
// survives renames but not replacement. Empty for a missing item.
QUrl fileReferenceURL(const QString& path);

// The bookmark record of an existing item; empty when the item is missing.
QByteArray bookmarkData(const QString& path);

struct ResolvedBookmark {
    QString path;
    // The item at `path` is no longer the one bookmarked (moved, replaced or removed).
    bool isStale = false;
};
// The item a bookmark names; nullopt when the data is not a bookmark at all.
std::optional<ResolvedBookmark> resolveBookmarkData(const QByteArray& data);

// Counted access: start succeeds when the item is reachable and then counts one more
// use; stop takes one back (never below zero). Both are safe on any thread.
bool startAccessingSecurityScopedResource(const QString& path);
void stopAccessingSecurityScopedResource(const QString& path);
// Starts not yet matched by a stop.
int securityScopedAccessCount(const QString& path);

} // namespace platform
