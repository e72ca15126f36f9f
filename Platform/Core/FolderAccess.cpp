/*
 * Tests access to paths, makes bookmarks that can later tell whether the same item is still at its
 * path, and counts the accesses begun on each path. Identity rests on the device and inode from
 * stat, which follows symbolic links. The counts share one table under accessMutex and are
 * bookkeeping only: nothing here opens a folder.
 */
#include "Platform/Core/FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray bookmarkMagic = QByteArrayLiteral("kelvra-bookmark-1");

std::optional<struct stat> statOf(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::mutex accessMutex;
// Hands out the table itself, so the caller must hold accessMutex while using the reference.
QHash<QString, int>& accessCounts() {
    static QHash<QString, int> counts;
    return counts;
}

// Purely textual: /a/./b and /a/b share a count, while a symbolic link and its target have
// separate ones.
QString accessKey(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

bool isReadableAndWritable(const QString& path) {
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

QUrl fileReferenceURL(const QString& path) {
    const auto st = statOf(path);
    if (!st)
        return {};
    return QUrl(QStringLiteral("file:///.file/id=%1.%2/")
                    .arg(static_cast<qulonglong>(st->st_dev))
                    .arg(static_cast<qulonglong>(st->st_ino)));
}

QByteArray bookmarkData(const QString& path) {
    const auto st = statOf(path);
    if (!st)
        return {};
    // The path stays the bytes it is on disk, whatever the locale makes of them.
    return bookmarkMagic + '\n' + QByteArray::number(static_cast<qulonglong>(st->st_dev)) + '\n' +
           QByteArray::number(static_cast<qulonglong>(st->st_ino)) + '\n' +
           QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
}

std::optional<ResolvedBookmark> resolveBookmarkData(const QByteArray& data) {
    const QList<QByteArray> parts = data.split('\n');
    if (parts.size() < 4 || parts[0] != bookmarkMagic)
        return std::nullopt;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[1].toULongLong(&deviceOk);
    // With the 17-byte magic, device 5 and inode 12, the path begins at 17 + 1 + 2 + 3 = 23.
    const qulonglong inode = parts[2].toULongLong(&inodeOk);
    // A path may itself hold line feeds: everything after the third one is the path.
    const QByteArray rawPath = data.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3);
    if (!deviceOk || !inodeOk || rawPath.isEmpty())
        return std::nullopt;
    ResolvedBookmark resolved;
    resolved.path = QFile::decodeName(rawPath);
    const auto st = statOf(resolved.path);
    // A stale bookmark still yields its path; the flag covers both an item that cannot be examined
    // and a different one in its place.
    resolved.isStale =
        !st || static_cast<qulonglong>(st->st_dev) != device || static_cast<qulonglong>(st->st_ino) != inode;
    return resolved;
}

bool startAccessingSecurityScopedResource(const QString& path) {
    if (!statOf(path))
        return false;
    std::lock_guard lock(accessMutex);
    ++accessCounts()[accessKey(path)];
    return true;
}

// Does no stat, so an access can be ended after the folder has vanished. Two starts need two
// stops, and a stop without an entry does nothing.
void stopAccessingSecurityScopedResource(const QString& path) {
    std::lock_guard lock(accessMutex);
    auto& counts = accessCounts();
    const auto it = counts.find(accessKey(path));
    if (it == counts.end())
        return;
    if (--it.value() <= 0)
        counts.erase(it);
}

int securityScopedAccessCount(const QString& path) {
    std::lock_guard lock(accessMutex);
    return accessCounts().value(accessKey(path), 0);
}

} // namespace platform
