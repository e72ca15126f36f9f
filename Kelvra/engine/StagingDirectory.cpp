#include "Kelvra/engine/StagingDirectory.h"

#include "Platform/Core/CopyFile.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Core/RemoveItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace {

bool itemExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString makeStagingFolder() {
    const QString root = QDir::tempPath();
    QDir().mkpath(root);
    // The temporary folder is shared with every user here: the copies stay private.
    const QString path = platform::makePrivateTemporaryFolder(root, QLatin1String(StagingDirectory::folderPrefix));
    if (path.isEmpty())
        throw platform::PosixError(errno, root);
    return path;
}

} // namespace

StagingDirectory::StagingDirectory(const QList<QUrl>& sources, const QStringList& excludedFolders)
    : url_(QUrl::fromLocalFile(makeStagingFolder()))
    , lock_(path()) {
    try {
        copySources(sources, excludedFolders);
    } catch (...) {
        platform::removeItem(path());
        throw;
    }
}

StagingDirectory::~StagingDirectory() {
    platform::removeItem(path());
}

void StagingDirectory::copySources(const QList<QUrl>& sources, const QStringList& excludedFolders) {
    // Never copy the staging folder into itself when a source contains it.
    const QStringList excluded = excludedFolders + QStringList{path()};
    for (const QUrl& source : sources) {
        const QString sourcePath = source.toLocalFile();
        const QString name = QFileInfo(QDir::cleanPath(sourcePath)).fileName();
        const QString candidate = path() + "/" + freeName(path(), name);
        try {
            // The tools only read the staged files and the folder goes when they are done:
            // links to the sources stage a large file as fast as a small one.
            platform::copyItem(sourcePath, candidate, excluded, platform::FileData::linkWherePossible);
        } catch (const platform::PosixError& error) {
            throw platform::PosixError(error.code(), sourcePath);
        }
    }
}

QString StagingDirectory::freeName(const QString& folder, const QString& fileName) {
    if (!itemExists(folder + "/" + fileName))
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    for (int counter = 2;; ++counter) {
        const QString name = stem + " " + QString::number(counter) + extension;
        if (!itemExists(folder + "/" + name))
            return name;
    }
}
