/*
 * Puts a finished file under its final name by rename, which is a single step within one file
 * system. A caller first gets a temporary folder on the destination's device, writes there, then
 * picks the overwriting or the refusing move. Failures surface as PosixError carrying errno.
 */
#include "Platform/Core/ItemReplacement.h"

#include "Platform/Core/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Compares device numbers; a path that cannot be examined counts as a different file system, which
// leads to the folder beside the destination.
bool sameFileSystem(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

QString makeTemporaryFolder(const QString& pattern) {
    // mkdtemp overwrites the trailing X's in this buffer, so the final name is read back from it.
    QByteArray bytes = QFile::encodeName(pattern);
    if (!::mkdtemp(bytes.data()))
        throw PosixError(errno, pattern);
    return QFile::decodeName(bytes);
}

} // namespace

QString itemReplacementCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/kelvra/tmp";
}

QString makeItemReplacementDirectory(const QString& destination) {
    const QString folder = QFileInfo(destination).absolutePath();
    struct stat info {};
    checkPosix(::stat(QFile::encodeName(folder).constData(), &info), folder);
    const QString cache = itemReplacementCacheFolder();
    // mkpath comes first because the device check needs an existing cache folder. For /data/a.zip
    // with the cache on another device, the result is /data/.kelvra- plus six characters.
    if (QDir().mkpath(cache) && sameFileSystem(cache, folder))
        return makeTemporaryFolder(cache + u'/' + QLatin1String(itemReplacementPrefix) + "XXXXXX");
    return makeTemporaryFolder(folder + u'/' + QLatin1String(besideDestinationPrefix) + "XXXXXX");
}

void replaceItem(const QString& original, const QString& replacement) {
    checkPosix(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(original).constData()),
               original);
}

void moveItem(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL leads to the hard-link way below; other errors, such as EEXIST, are final.
    if (errno != EINVAL)
        throw PosixError(errno, destination);
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
    checkPosix(::link(from.constData(), to.constData()), destination);
    ::unlink(from.constData());
}

} // namespace platform
