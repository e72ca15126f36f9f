#pragma once

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace rdz {

// File-system answers about the item a file URL names. Every failure gives none.
struct URLExt {
    // Free, total and used bytes of the volume that holds the URL's path.
    static std::optional<qint64> filesystemFreeSizes(const QUrl& url);
    static std::optional<qint64> filesystemSizes(const QUrl& url);
    static std::optional<qint64> filesystemUsedSizes(const QUrl& url);

    // The mounted volume that holds the URL: the longest mount point that is the path
    // itself or one of its parent folders.
    static std::optional<QUrl> mountPoint(const QUrl& url);
    // The same among the given mount points.
    static std::optional<QUrl> mountPoint(const QUrl& url, const QStringList& volumePaths);

    // The item's own modification time (a symbolic link's, not its target's).
    static std::optional<QDateTime> lastModifiedTime(const QUrl& url);
};

} // namespace rdz
