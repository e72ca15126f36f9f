#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr int diskFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE |
                          ARCHIVE_EXTRACT_NO_AUTODIR;

bool lstatPath(const QString& path, struct stat* info) {
    return ::lstat(nameBytes(path).constData(), info) == 0;
}

bool exists(const QString& path) {
    struct stat info;
    return lstatPath(path, &info);
}

QString parentOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/'));
}

struct EntryHandle {
    archive_entry* raw = archive_entry_new();
    ~EntryHandle() { archive_entry_free(raw); }
};

int modeOf(const EntryDictionary& entry, int fallback) {
    const int mode = entry.mode() & 0777;
    return mode ? mode : fallback;
}

} // namespace

DiskWriter::DiskWriter(const QString& destination)
    : requested_(destination.isEmpty() ? QString()
                                       : QDir::cleanPath(QFileInfo(destination).absoluteFilePath())) {
    buffer_.resize(1 << 20);
}

DiskWriter::~DiskWriter() {
    close();
}

int DiskWriter::close() {
    int status = 0;
    if (disk_) {
        if (archive_write_close(disk_) != ARCHIVE_OK)
            status = errorNumber(disk_);
        archive_write_free(disk_);
        disk_ = nullptr;
    }
    return status;
}

int DiskWriter::prepare() {
    if (requested_.isEmpty() || QDir::isRelativePath(requested_))
        return readerror::InvalidParameters;
    if (!exists(requested_)) {
        if (!QDir().mkpath(requested_))
            return readerror::CreateFolder;
        madeDestination_ = true;
    }
    root_ = QFileInfo(requested_).canonicalFilePath();
    if (root_.isEmpty() || !QFileInfo(root_).isDir())
        return readerror::CreateFolder;
    disk_ = archive_write_disk_new();
    archive_write_disk_set_options(disk_, diskFlags);
    knownFolders_.insert(root_);
    return 0;
}

QString DiskWriter::resolve(const QString& path) const {
    QString relative = path;
    if (!QDir::isRelativePath(path)) {
        for (const QString& base : {root_, requested_})
            if (path.startsWith(base + u'/'))
                relative = path.mid(base.size() + 1);
        if (relative == path)
            return {};
    }
    QStringList parts;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
        if (part != u".")
            parts.append(part);
    }
    return parts.isEmpty() ? QString() : root_ + u'/' + parts.join(u'/');
}

QString DiskWriter::freeName(const QString& target) {
    if (!exists(target))
        return target;
    const QString folder = parentOf(target);
    const QString name = target.mid(folder.size() + 1);
    const int dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1/%2 (%3)%4").arg(folder, base).arg(n).arg(extension);
        if (!exists(candidate))
            return candidate;
    }
}

// Walks from the destination to the target's folder: every step must be a real folder
// (a link there would lead the write elsewhere); missing ones are made when allowed.
int DiskWriter::checkWay(const QString& target, bool createFolders) {
    const QString folder = parentOf(target);
    if (knownFolders_.contains(folder))
        return 0;
    if (!folder.startsWith(root_))
        return readerror::FileSkipped;
    QString way = root_;
    for (QStringView part : QStringView(folder).mid(root_.size()).split(u'/', Qt::SkipEmptyParts)) {
        way += u'/';
        way += part;
        if (knownFolders_.contains(way))
            continue;
        struct stat info;
        if (!lstatPath(way, &info)) {
            if (!createFolders)
                return readerror::CreateFolder;
            if (::mkdir(nameBytes(way).constData(), 0755) != 0 && errno != EEXIST)
                return readerror::CreateFolder;
            if (!lstatPath(way, &info))
                return readerror::CreateFolder;
        }
        if (S_ISLNK(info.st_mode))
            return readerror::FileSkipped;
        if (!S_ISDIR(info.st_mode))
            return readerror::CreateFolder;
        knownFolders_.insert(way);
    }
    return 0;
}

// A taken target is an error, except a folder this writer already made (an archive
// that lists a folder after its files) or, with overwriting allowed in a destination
// of our own, a plain file.
int DiskWriter::clearTaken(const EntryDictionary& entry, const QString& target) {
    struct stat info;
    if (!lstatPath(target, &info))
        return 0;
    if (entry.isDirectory() && knownFolders_.contains(target))
        return -1;
    const bool replaceable = overwrite_ && madeDestination_ && S_ISREG(info.st_mode) && !entry.isDirectory();
    if (!replaceable)
        return readerror::FileExists;
    return ::unlink(nameBytes(target).constData()) == 0 ? 0 : readerror::FileExists;
}

int DiskWriter::write(const EntryDictionary& entry, const QString& target, Pass& pass, bool createFolders) {
    if (!disk_ || target.isEmpty() || !target.startsWith(root_ + u'/'))
        return readerror::FileSkipped;
    if (const int way = checkWay(target, createFolders))
        return way;
    const int taken = clearTaken(entry, target);
    if (taken)
        return taken < 0 ? 0 : taken;
    if (const int header = writeHeader(entry, target, pass))
        return header;
    if (entry.isDirectory()) {
        knownFolders_.insert(target);
        return archive_write_finish_entry(disk_) == ARCHIVE_OK ? 0 : errorNumber(disk_);
    }
    const int data = (entry.isLink() || entry.isHardLink()) ? 0 : writeData(entry, target, pass);
    if (archive_write_finish_entry(disk_) < ARCHIVE_WARN && !data)
        return errorNumber(disk_);
    if (data && data != readerror::Checksum)
        ::unlink(nameBytes(target).constData());
    else if (!entry.isLink())
        copyAttributes(target);
    return data;
}

// Some formats keep a link's target as its data, which libarchive may already have read
// into the entry's header (a zip read from its directory).
QString DiskWriter::readLinkTarget(Pass& pass) {
    if (const QString known = pass.currentLinkTarget(); !known.isEmpty())
        return known;
    QByteArray target;
    for (qint64 got; target.size() < 65536 && (got = pass.read(buffer_.data(), 4096)) > 0;)
        target.append(buffer_.constData(), got);
    return decodeEntryName(target.constData(), target.size());
}

int DiskWriter::writeHeader(const EntryDictionary& entry, const QString& target, Pass& pass) {
    EntryHandle handle;
    const QByteArray path = nameBytes(target);
    archive_entry_set_pathname(handle.raw, path.constData());
    QByteArray link;
    if (entry.isDirectory()) {
        archive_entry_set_filetype(handle.raw, AE_IFDIR);
        archive_entry_set_perm(handle.raw, modeOf(entry, 0755));
    } else if (entry.isLink()) {
        const QString stored = entry.hasLinkTarget() ? entry.linkTarget() : readLinkTarget(pass);
        link = nameBytes(hooks_.linkTarget ? hooks_.linkTarget(entry, stored) : stored);
        archive_entry_set_filetype(handle.raw, AE_IFLNK);
        archive_entry_set_perm(handle.raw, 0777);
        archive_entry_set_symlink(handle.raw, link.constData());
    } else if (entry.isHardLink()) {
        // Only to a file this run wrote: a name met nowhere else could be a file of the
        // user's, which the link would share and the entry's metadata change.
        const QString source = hooks_.hardLinkPath ? hooks_.hardLinkPath(entry.linkTarget()) : QString();
        struct stat info;
        if (source.isEmpty() || checkWay(source, false) || !lstatPath(source, &info) ||
            !S_ISREG(info.st_mode))
            return readerror::FileSkipped;
        link = nameBytes(source);
        archive_entry_set_filetype(handle.raw, AE_IFREG);
        archive_entry_set_perm(handle.raw, modeOf(entry, 0644));
        archive_entry_set_hardlink(handle.raw, link.constData());
    } else {
        archive_entry_set_filetype(handle.raw, AE_IFREG);
        archive_entry_set_perm(handle.raw, modeOf(entry, 0644));
        if (entry.hasSize())
            archive_entry_set_size(handle.raw, entry.size());
    }
    if (entry.hasModification())
        archive_entry_set_mtime(handle.raw, entry.modificationSeconds(), entry.modificationNanoseconds());
    if (archive_write_header(disk_, handle.raw) >= ARCHIVE_WARN)
        return 0;
    const int code = errorNumber(disk_);
    if (code == readerror::FileExists)
        return code;
    return entry.isLink()        ? readerror::CreateSymlink
           : entry.isDirectory() ? readerror::CreateFolder
                                 : readerror::CreateOutputFile;
}

// Holes of a sparse entry are sought over, not written: the file gets them as holes
// (a trailing one from the entry's size, which the header gave), and they count as done.
int DiskWriter::writeData(const EntryDictionary& entry, const QString& target, Pass& pass) {
    Q_UNUSED(target)
    const qint64 size = entry.hasSize() ? entry.size() : -1;
    qint64 done = 0;
    for (;;) {
        if (hooks_.shouldStop && hooks_.shouldStop())
            return readerror::Cancelled;
        const char* data = nullptr;
        qint64 got = pass.skipHole(std::numeric_limits<qint64>::max());
        if (got == 0) {
            got = pass.readView(&data, buffer_.data(), buffer_.size());
            if (got < 0)
                return pass.error() ? pass.error() : readerror::ExtractionError;
            if (got == 0)
                break;
            if (archive_write_data_block(disk_, data, size_t(got), done) < ARCHIVE_WARN)
                return readerror::CreateOutputFile;
        }
        done += got;
        if (hooks_.progress)
            hooks_.progress(done, size);
    }
    return pass.checksumFailed() ? readerror::Checksum : 0;
}

void DiskWriter::copyAttributes(const QString& target) const {
    const QByteArray path = nameBytes(target);
    for (auto it = attributes_.cbegin(); it != attributes_.cend(); ++it)
        ::lsetxattr(path.constData(), it.key().constData(), it.value().constData(), size_t(it.value().size()),
                    0);
}

} // namespace platform::reading
