#include "Kelvra/engine/StagingDirectory.h"

#include "Platform/Core/CopyFile.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/RemoveItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sys/stat.h>

namespace {

bool itemExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString makeStagingFolder() {
    const QString root = QDir::tempPath();
    const QString path = root + u'/' + QLatin1String(StagingDirectory::folderPrefix) +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(root);
    // The temporary folder is shared with every user here: the copies stay private. A new
    // folder, made here or not at all, so no one else's can stand in its place.
    platform::checkPosix(::mkdir(QFile::encodeName(path).constData(), 0700), path);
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
