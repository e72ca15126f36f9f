#include "Kelvra/engine/TemporaryLeftovers.h"

#include "Kelvra/engine/StagingDirectory.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Core/RemoveItem.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders directly in `parent` whose names start with `prefix`, owned by this user.
QStringList ownFolders(const QString& parent, const QString& prefix) {
    QStringList found;
    if (parent.isEmpty())
        return found;
    const QStringList names = QDir(parent).entryList(
        {prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = parent + u'/' + name;
        struct stat info {};
        // lstat: a link named like ours is not ours, whatever it points at.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid())
            found.append(path);
    }
    return found;
}

} // namespace

QStringList removeTemporaryLeftovers(const QStringList& readerCacheFolders) {
    const QString readerPrefix = QLatin1String(ZPExtractArchive::readerFolderPrefix);
    const QString temporary = QDir::tempPath();
    QStringList leftovers =
        ownFolders(temporary, readerPrefix) +
        ownFolders(temporary, QLatin1String(StagingDirectory::folderPrefix)) +
        ownFolders(platform::itemReplacementCacheFolder(), QLatin1String(platform::itemReplacementPrefix));
    for (const QString& cache : readerCacheFolders)
        leftovers += ownFolders(cache, readerPrefix);
    QStringList removed;
    for (const QString& folder : std::as_const(leftovers))
        // A folder whose owner still runs, in this instance or another, stays.
        if (!platform::FolderLock::isInUse(folder) && platform::removeItem(folder))
            removed.append(folder);
    return removed;
}

QString readerCacheFolder() {
    return QDir::homePath() + QStringLiteral("/trevalt_ordane");
}
