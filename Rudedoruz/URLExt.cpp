/*
 * Answers size, mount point and modification time questions about the item a file URL names. The
 * size queries share one path: check that the item exists, find its volume, read a figure, with
 * used bytes derived from the other two. Finding the mount point is a plain comparison of path
 * text.
 */
#include "Rudedoruz/URLExt.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <sys/stat.h>

namespace rdz {

namespace {

// The check uses lstat, so a dangling symbolic link still counts as an existing item.
std::optional<QStorageInfo> volumeOf(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    QStorageInfo info(path);
    info.refresh();
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    return info;
}

// The root needs its own case: adding a slash to it would give "//", which ordinary paths don't
// start with.
bool liesOn(const QString& path, const QString& volume) {
    if (volume == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // Whole components only: /mnt/data2 does not lie on /mnt/data.
    return path == volume || path.startsWith(volume + QLatin1Char('/'));
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

std::optional<qint64> URLExt::filesystemFreeSizes(const QUrl& url) {
    const auto volume = volumeOf(url);
    return volume ? std::optional<qint64>(volume->bytesAvailable()) : std::nullopt;
}

std::optional<qint64> URLExt::filesystemSizes(const QUrl& url) {
    const auto volume = volumeOf(url);
    return volume ? std::optional<qint64>(volume->bytesTotal()) : std::nullopt;
}

// The free figure is what the current user may write, so blocks reserved by the file system count
// as used: 100 total with 20 available gives 80.
std::optional<qint64> URLExt::filesystemUsedSizes(const QUrl& url) {
    const auto free = filesystemFreeSizes(url);
    const auto total = filesystemSizes(url);
    if (!free || !total)
        return std::nullopt;
    return *total - *free;
}

std::optional<QUrl> URLExt::mountPoint(const QUrl& url) {
    QStringList volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        volumes << volume.rootPath();
    return mountPoint(url, volumes);
}

std::optional<QUrl> URLExt::mountPoint(const QUrl& url, const QStringList& volumePaths) {
    if (!url.isLocalFile() || volumePaths.isEmpty())
        return std::nullopt;
    const QString path = QDir::cleanPath(url.toLocalFile());
    QStringList volumes;
    for (const QString& volume : volumePaths)
        volumes << withoutTrailingSlash(volume);
    // Longest first, so the first hit is the deepest mount: /mnt/data/x matches /mnt/data before
    // /mnt or /.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& volume : volumes)
        if (liesOn(path, volume))
            return QUrl::fromLocalFile(volume);
    return std::nullopt;
}

std::optional<QDateTime> URLExt::lastModifiedTime(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    struct stat st;
    if (::lstat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0)
        return std::nullopt;
    // Rounds down to whole milliseconds: 10 s and 999,999,999 ns give 10999.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace rdz
