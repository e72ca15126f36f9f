#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/Core/ItemReplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

// Names in a note end with a NUL: a name holds any byte but that one.
void append(int fd, const QString& path) {
    const QByteArray bytes = nameBytes(path) + '\0';
    writeAll(fd, bytes.constData(), bytes.size(), ::lseek(fd, 0, SEEK_END));
}

QByteArray readAll(int fd) {
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, bytes.size())) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

bool exists(const QByteArray& path) {
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

// The part files in `folder` whose names start with `prefix`: only plain files of this
// user, and never through a link.
QStringList removePartFiles(const QByteArray& folder, const QByteArray& prefix) {
    QStringList removed;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return removed;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return removed;
    }
    while (const dirent* item = ::readdir(listing)) {
        const QByteArray name(item->d_name);
        struct stat info;
        if (!name.startsWith(prefix) || ::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(fd, item->d_name, 0) == 0)
            removed.append(decodeEntryName(folder + '/' + name));
    }
    ::closedir(listing);
    return removed;
}

// What the note at `path` (held by `fd`) names; false when it must stay.
bool sweepNote(int fd, const QString& noteName, QStringList* removed) {
    QList<QByteArray> folders = readAll(fd).split('\0');
    folders.removeLast(); // what follows the last NUL: nothing, or a name cut by a kill
    if (!folders.isEmpty() && !exists(folders.first()))
        return false;
    const QByteArray prefix = partFilePrefix + noteName.mid(int(qstrlen(partNotePrefix))).toUtf8() + '-';
    for (qsizetype i = 1; i < folders.size(); ++i)
        *removed += removePartFiles(folders[i], prefix);
    return true;
}

} // namespace

PartFileNote::PartFileNote(const QString& destination)
    : destination_(destination) {}

PartFileNote::~PartFileNote() {
    if (fd_ < 0)
        return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

// The note is locked before anything is written in it: a start that finds it locked
// leaves it and the files it names alone.
void PartFileNote::open() {
    const QString notes = itemReplacementCacheFolder();
    const QByteArray start =
        QFile::encodeName(notes + u'/' + QLatin1String(partNotePrefix) + QStringLiteral("XXXXXX"));
    QByteArray pattern;
    // A start sweeping at the very moment between the note's making and its lock takes it
    // for a leftover: a note that lost its name is made again.
    for (int attempt = 0; fd_ < 0 && attempt < 3 && QDir().mkpath(notes); ++attempt) {
        pattern = start;
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            break;
        struct stat info;
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (!locked)
            ::unlink(pattern.constData());
        if (!locked || ::fstat(fd_, &info) != 0 || info.st_nlink == 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    QByteArray mark;
    if (fd_ >= 0) {
        path_ = QFile::decodeName(pattern);
        mark = pattern.right(6);
        append(fd_, destination_);
    } else {
        // No note: the run's part files go on every way it ends but a kill.
        mark = QByteArray::number(QRandomGenerator::global()->generate(), 36);
    }
    namePrefix_ = partFilePrefix + mark + '-';
}

void PartFileNote::add(const QString& folder) {
    if (namePrefix_.isEmpty())
        open();
    if (fd_ < 0 || folders_.contains(folder))
        return;
    folders_.insert(folder);
    append(fd_, folder);
}

QStringList removeLeftoverPartFiles() {
    QStringList removed;
    const QString notes = itemReplacementCacheFolder();
    for (const QString& name : QDir(notes).entryList({QLatin1String(partNotePrefix) + u'*'},
                                                     QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QByteArray path = QFile::encodeName(notes + u'/' + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A note someone holds belongs to a run still going.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sweepNote(fd, name, &removed))
            ::unlink(path.constData());
        ::close(fd);
    }
    return removed;
}

} // namespace platform::reading
