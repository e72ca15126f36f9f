#include "Kelvra/engine/TemporaryLeftovers.h"

#include "Kelvra/engine/StagingDirectory.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Core/RemoveItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The start of every note's name in the cache's temporary folder.
constexpr const char* notePrefix = "beside-";

// lstat: a link named like ours is not ours, whatever it points at.
bool isOwnFolder(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// Entries directly in `parent` whose names start with `prefix`.
QStringList entries(const QString& parent, const QString& prefix, QDir::Filters kind) {
    QStringList paths;
    if (parent.isEmpty())
        return paths;
    for (const QString& name : QDir(parent).entryList({prefix + u'*'}, kind | QDir::Hidden | QDir::NoDotAndDotDot |
                                                                           QDir::NoSymLinks))
        paths.append(parent + u'/' + name);
    return paths;
}

// Folders directly in `parent` whose names start with `prefix`, owned by this user.
QStringList ownFolders(const QString& parent, const QString& prefix) {
    QStringList found;
    for (const QString& path : entries(parent, prefix, QDir::Dirs))
        if (isOwnFolder(path))
            found.append(path);
    return found;
}

void removeNote(const QString& note) {
    ::unlink(QFile::encodeName(note).constData());
}

QString readNote(const QString& note) {
    QFile file(note);
    return file.open(QIODevice::ReadOnly) ? QFile::decodeName(file.readAll()) : QString();
}

bool isNotedFolder(const QString& folder) {
    return QFileInfo(folder).fileName().startsWith(QLatin1String(platform::besideDestinationPrefix)) &&
           isOwnFolder(folder);
}

// Removes the unlocked folders that notes name. A note goes with its folder, or when it
// names nothing of ours; a folder on a disk that is not there now keeps its note.
QStringList removeNotedFolders() {
    QStringList removed;
    for (const QString& note : entries(platform::itemReplacementCacheFolder(), QLatin1String(notePrefix), QDir::Files)) {
        const QString folder = readNote(note);
        if (!isNotedFolder(folder)) {
            if (QFileInfo(QFileInfo(folder).path()).isDir())
                removeNote(note);
            continue;
        }
        if (platform::FolderLock::isInUse(folder) || !platform::removeItem(folder))
            continue;
        removed.append(folder);
        removeNote(note);
    }
    return removed;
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
    return removed + removeNotedFolders() + platform::reading::removeLeftoverPartFiles();
}

LeftoverNote::LeftoverNote(const QString& folder) {
    const QString notes = platform::itemReplacementCacheFolder();
    QByteArray pattern = QFile::encodeName(notes + u'/' + QLatin1String(notePrefix) + QStringLiteral("XXXXXX"));
    const int fd = QDir().mkpath(notes) ? ::mkostemp(pattern.data(), O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    const QByteArray path = QFile::encodeName(folder);
    const bool written = ::write(fd, path.constData(), size_t(path.size())) == path.size();
    ::close(fd);
    if (written)
        note_ = QFile::decodeName(pattern);
    else
        ::unlink(pattern.constData());
}

LeftoverNote::~LeftoverNote() {
    if (!note_.isEmpty())
        removeNote(note_);
}

QString readerCacheFolder() {
    // Copies that can be made again: the user's cache, not a visible folder in the home.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/trevalt_ordane");
}
