#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/Placement.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool lstatPath(const QString& path, struct stat* info) {
    return ::lstat(nameBytes(path).constData(), info) == 0;
}

bool exists(const QString& path) {
    struct stat info;
    return lstatPath(path, &info);
}

// Whether the bytes handed to a system call name one plain step below a folder: a C
// string ends at a NUL, so a name holding one would name another step than the checked one.
bool isPlainStep(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

int modeOf(const EntryDictionary& entry, int fallback) {
    const int mode = entry.mode() & 0777;
    return mode ? mode : fallback;
}

timespec timeOf(qint64 seconds, qint32 nanoseconds) {
    timespec time{};
    time.tv_sec = time_t(seconds);
    time.tv_nsec = nanoseconds;
    return time;
}

// The access time is left as the write made it; the modification time is the entry's.
bool entryTimes(const EntryDictionary& entry, timespec (&times)[2]) {
    if (!entry.hasModification())
        return false;
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timeOf(entry.modificationSeconds(), entry.modificationNanoseconds());
    return true;
}

// What a written file takes last: its mode once more where the creation mask took bits
// away (`mode` -1: not needed), the run's extended attributes, and its modification time
// (`modified` null: none recorded).
void finishFile(int fd, int mode, const QHash<QByteArray, QByteArray>& attributes, const timespec* modified) {
    if (mode >= 0)
        ::fchmod(fd, mode);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        ::fsetxattr(fd, it.key().constData(), it.value().constData(), size_t(it.value().size()), 0);
    if (modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(fd, times);
    }
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The failure of a folder step, told by what is there: a link leads elsewhere (refused),
// anything else that is no folder cannot hold the entry.
int stepFailure(int parent, const QByteArray& name) {
    struct stat info;
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return readerror::FileSkipped;
    return readerror::CreateFolder;
}

// Opens the folder `name` (checked bytes) in `parent`, made first when it is missing and
// `create` allows (`*made` tells); never through a link.
int step(int parent, const QByteArray& name, bool create, int* fd, bool* made) {
    *fd = ::openat(parent, name.constData(), folderFlags);
    if (*fd < 0 && errno == ENOENT && create) {
        *made = ::mkdirat(parent, name.constData(), 0755) == 0;
        if (*made || errno == EEXIST)
            *fd = ::openat(parent, name.constData(), folderFlags);
    }
    if (*fd >= 0)
        return 0;
    const int error = errno;
    const int code = error == ENOENT ? readerror::CreateFolder : stepFailure(parent, name);
    errno = error; // a full disk is told by it
    return code;
}

// `code`, noting first whether the call that just failed found the disk (or the user's
// share of it) full.
int noteFailure(std::atomic<bool>& diskFull, int code) {
    if (errno == ENOSPC || errno == EDQUOT)
        diskFull = true;
    return code;
}

// Gives the open unnamed file `file` the name `to` in `folder`, replacing nothing: errno
// is EEXIST when the name is taken. The descriptor itself names it where the system lets
// the file's opener do so; elsewhere its entry under /proc does.
bool linkFree(int file, int folder, const QByteArray& to) {
    static std::atomic<bool> byDescriptor = true;
    if (byDescriptor) {
        if (::linkat(file, "", folder, to.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return false;
        byDescriptor = false;
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(file);
    return ::linkat(AT_FDCWD, path.constData(), folder, to.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// Renames within one folder without replacing anything. Where the file system has no such
// rename, a hard link and the old name's removal do the same; where it has no hard links
// either, a plain rename to a name found free a moment before. errno is EEXIST when the
// name is taken.
bool renameFree(int folder, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) == 0) {
        ::unlinkat(folder, from.constData(), 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    struct stat info;
    if (::fstatat(folder, to.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

// The process's file creation mask, read without changing it (umask() would change it
// for every thread for a moment); all bits when it cannot be read.
int processMask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 07777;
    for (QByteArray line; !(line = status.readLine()).isEmpty();) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const int mask = line.mid(6).trimmed().toInt(&ok, 8);
            return ok ? mask : 07777;
        }
    }
    return 07777;
}

} // namespace

// A file being written that takes its name only when whole. Where the file system allows,
// it has no name at all until then, so a kill at any moment leaves nothing of it behind;
// elsewhere it has a hidden name of its own in its folder, which the run's note names for
// a later start to sweep.
struct DiskWriter::PartFile {
    int fd = -1;
    QByteArray name; // empty for a file without a name
};

DiskWriter::PartFile DiskWriter::openPart(int folder, const QString& target, int mode) {
    if (unnamedFiles_) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0)
            return {fd, {}};
        // Any other failure (a full disk, no permission) a named file would meet as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return {};
        // The file system has none: the rest of the run does not ask again.
        unnamedFiles_ = false;
    }
    if (!partNote_)
        partNote_ = std::make_unique<PartFileNote>(root_);
    partNote_->add(target.left(target.lastIndexOf(u'/')));
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            partNote_->namePrefix() + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::openat(folder, name.constData(), flags, mode);
        if (fd >= 0)
            return {fd, name};
        if (errno != EEXIST)
            break;
    }
    return {};
}

// Gives the whole file `part` in `folder` the name of `target` (whose last step is `leaf`),
// or the next free one beside it when something took that name meanwhile; nothing that is
// there is replaced. The name given goes to `placed`.
int DiskWriter::placePart(int folder, const PartFile& part, const QString& target, const QByteArray& leaf,
                          QByteArray* placed, const std::function<bool()>& stop) {
    const auto place = [&](const QByteArray& name) {
        if (!(part.name.isEmpty() ? linkFree(part.fd, folder, name) : renameFree(folder, part.name, name)))
            return false;
        *placed = name;
        return true;
    };
    if (place(leaf))
        return 0;
    if (errno != EEXIST)
        return readerror::CreateOutputFile;
    bool failed = false;
    const auto taken = [&](const QString& candidate) {
        const QByteArray name = nameBytes(candidate.mid(candidate.lastIndexOf(u'/') + 1));
        if (isPlainStep(name) && place(name))
            return false;
        if (isPlainStep(name) && errno == EEXIST)
            return true;
        failed = true;
        return false;
    };
    const QString name = firstFreeName(target, taken, nullptr, stop);
    if (!failed && !name.isEmpty())
        return 0;
    const bool stopped = !failed && stop && stop();
    return stopped ? readerror::Cancelled : readerror::CreateOutputFile;
}

// Ends the file `part` in `folder` and closes it. Written whole (`code` 0, or a checksum
// failure, whose file stays), it takes its name by placePart(); otherwise, or when that
// fails, it goes. Returns `code`, or the failure that made the file go.
int DiskWriter::endPart(int folder, const PartFile& part, const QString& target, const QByteArray& leaf,
                        int code, const std::function<bool()>& stop, std::atomic<bool>& diskFull) {
    QByteArray placed;
    if (!code || code == readerror::Checksum) {
        if (const int failure = placePart(folder, part, target, leaf, &placed, stop))
            code = noteFailure(diskFull, failure);
    }
    // Named while still open: an unnamed file closed first would be gone.
    if (::close(part.fd) != 0 && !placed.isEmpty()) {
        code = noteFailure(diskFull, readerror::CreateOutputFile);
        ::unlinkat(folder, placed.constData(), 0);
    } else if (placed.isEmpty() && !part.name.isEmpty()) {
        ::unlinkat(folder, part.name.constData(), 0);
    }
    return code;
}

// An open folder that files still being written may need (to remove one that fails).
struct DiskWriter::Folder {
    int fd;
    bool owned;
    Folder(int descriptor, bool own)
        : fd(descriptor)
        , owned(own) {}
    ~Folder() {
        if (owned)
            ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// Writes, finishes, names and closes small files that the writer has made and read whole.
// The writer's thread makes every file and decides every name (it holds the names handed
// over as taken until they are); here the open files are filled and take those names, so
// what the run writes and under which names is the same as without the pool. Files go over
// in batches (waking a thread per file would cost more than the file), and the batches in
// hand are bounded, so a run holds few descriptors and little data at a time.
class DiskWriter::FilePool {
public:
    struct File {
        FolderPtr folder;
        QString target;  // the name it takes when whole
        QByteArray leaf; // its last step
        PartFile part;
        QByteArray data;
        int mode = -1;     // set once more when not -1
        bool taken = true; // write() returned 0 for it (not a checksum failure)
        bool hasTime = false;
        timespec time{};
    };

    FilePool(const QHash<QByteArray, QByteArray>& attributes, std::atomic<bool>& diskFull, int threads)
        : attributes_(attributes)
        , diskFull_(diskFull) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~FilePool() {
        settle();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    void add(File file) {
        batchBytes_ += file.data.size();
        batch_.push_back(std::move(file));
        if (batch_.size() >= batchFiles || batchBytes_ >= batchBytes)
            send();
    }

    // Hands over the files gathered so far without waiting for more.
    void flush() { send(); }

    // Waits until every file handed over is closed.
    void settle() {
        send();
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return unfinished_.empty(); });
    }

    // The number the batch being filled carries once sent; batches are numbered in order.
    quint64 fillingBatch() const { return sent_; }
    // Every batch numbered below this one is done.
    quint64 doneBelow() {
        std::lock_guard lock(mutex_);
        return unfinished_.empty() ? sent_ : *unfinished_.begin();
    }

    int failures() const { return failures_.load(); }
    int firstFailure() const { return firstFailure_.load(); }

    static constexpr qint64 largestFile = 1 << 20;

private:
    using Batch = std::vector<File>;
    static constexpr size_t batchFiles = 32;
    static constexpr qint64 batchBytes = 4 << 20;
    static constexpr size_t maxBatches = 4;

    void send() {
        if (batch_.empty())
            return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return unfinished_.size() < maxBatches; });
        unfinished_.insert(sent_);
        batches_.emplace_back(sent_++, std::move(batch_));
        lock.unlock();
        wake_.notify_one();
        batch_ = Batch();
        batch_.reserve(batchFiles);
        batchBytes_ = 0;
    }

    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
            if (batches_.empty())
                return;
            auto [number, batch] = std::move(batches_.front());
            batches_.pop_front();
            lock.unlock();
            for (File& file : batch)
                finish(file);
            batch = Batch(); // the folders and the data go before the writer may
            lock.lock();
            unfinished_.erase(number);
            lock.unlock();
            room_.notify_all();
        }
    }

    void finish(File& file) {
        int code = 0;
        if (!writeAll(file.part.fd, file.data.constData(), file.data.size(), 0))
            code = noteFailure(diskFull_, readerror::CreateOutputFile);
        if (!code)
            finishFile(file.part.fd, file.mode, attributes_, file.hasTime ? &file.time : nullptr);
        if (!(code = endPart(file.folder->fd, file.part, file.target, file.leaf, code, {}, diskFull_)))
            return;
        int none = 0;
        firstFailure_.compare_exchange_strong(none, code);
        if (file.taken)
            ++failures_;
    }

    const QHash<QByteArray, QByteArray>& attributes_;
    std::atomic<bool>& diskFull_;
    Batch batch_; // filled by the writer's thread only
    qint64 batchBytes_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<std::pair<quint64, Batch>> batches_;
    quint64 sent_ = 0;             // written by the writer's thread only
    std::set<quint64> unfinished_; // batches waiting or being written
    bool stopping_ = false;
    std::atomic<int> failures_{0};
    std::atomic<int> firstFailure_{0};
};

bool writeAll(int file, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t put = ::pwrite(file, data, size_t(size), off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= put;
        offset += put;
    }
    return true;
}

DiskWriter::DiskWriter(const QString& destination)
    : requested_(destination.isEmpty() ? QString()
                                       : QDir::cleanPath(QFileInfo(destination).absoluteFilePath()))
    , creationMask_(processMask()) {
    buffer_.resize(1 << 20);
}

DiskWriter::~DiskWriter() {
    close();
}

void DiskWriter::setParallel(bool on) {
    if (!on) {
        settle();
        pool_.reset();
        return;
    }
    const int threads = qMin(3, int(std::thread::hardware_concurrency()) - 1);
    if (!pool_ && threads > 0)
        pool_ = std::make_unique<FilePool>(attributes_, diskFull_, threads);
}

void DiskWriter::settle() {
    if (pool_)
        pool_->settle();
    claims_.clear();
}

// The name `target` (its nameHash()) is handed to the pool and counts as taken until it is,
// for the entries after it.
void DiskWriter::claim(size_t target) {
    // The claims of files done are let go now and then: a run of many files holds about as
    // many names as the pool has files in hand.
    if (claims_.size() >= 512) {
        const quint64 done = pool_->doneBelow();
        while (!claims_.empty() && claims_.front().first < done)
            claims_.pop_front();
    }
    claims_.emplace_back(pool_->fillingBatch(), target);
}

// Looked for only where the name filter says the name may have been given: seldom.
bool DiskWriter::isClaimed(size_t target) const {
    return std::any_of(claims_.cbegin(), claims_.cend(),
                       [&](const auto& claim) { return claim.second == target; });
}

bool DiskWriter::isTaken(const QString& target) const {
    const size_t hash = nameHash(target);
    return exists(target) || (names_.mayHold(hash) && isClaimed(hash));
}

// A hash of the path's text: two names that share it only cost a look more.
size_t DiskWriter::nameHash(const QString& path) {
    quint64 hash = quint64(path.size()) * 0x9e3779b97f4a7c15ull;
    const ushort* units = path.utf16();
    qsizetype left = path.size();
    for (; left >= 4; left -= 4, units += 4) {
        quint64 word;
        std::memcpy(&word, units, sizeof word);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    for (; left > 0; --left, ++units)
        hash = (hash ^ *units) * 0xc4ceb9fe1a85ec53ull;
    return size_t(hash ^ (hash >> 29));
}

int DiskWriter::failed(int code) {
    return noteFailure(diskFull_, code);
}

int DiskWriter::lateFailures() const {
    return pool_ ? pool_->failures() : 0;
}

int DiskWriter::close() {
    settle();
    // Every part file has its name or is gone: the note of where they lay goes too.
    partNote_.reset();
    const int late = pool_ ? pool_->firstFailure() : 0;
    if (rootFd_ >= 0)
        finishFolders();
    cached_.reset();
    cachedFd_ = -1;
    cachedFolder_.clear();
    rootHandle_.reset();
    closeFd(rootFd_);
    return late;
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
    // The destination itself may be reached through links the user chose; from here on
    // nothing is.
    rootFd_ = ::open(nameBytes(root_).constData(), folderFlags);
    if (rootFd_ < 0)
        return readerror::CreateFolder;
    know(rootFd_);
    rootHandle_ = std::make_shared<const Folder>(rootFd_, false);
    unnamedFiles_ = !UserDefaults::standard().boolean(keys::namedPartFiles);
    struct stat info;
    if (::fstat(rootFd_, &info) == 0)
        rootDevice_ = quint64(info.st_dev);
    return 0;
}

QString DiskWriter::resolve(const QString& path) const {
    if (path.contains(QChar(0)))
        return {};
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

QString DiskWriter::freeName(const QString& target, int* next) const {
    return firstFreeName(
        target, [this](const QString& path) { return isTaken(path); }, next, hooks_.shouldStop);
}

void DiskWriter::know(int folderFd, bool made) {
    struct stat info;
    if (::fstat(folderFd, &info) != 0)
        return;
    knownFolders_.insert({quint64(info.st_dev), quint64(info.st_ino)});
    if (made)
        madeFolders_.insert({quint64(info.st_dev), quint64(info.st_ino)});
}

bool DiskWriter::isMade(int folderFd) const {
    struct stat info;
    return ::fstat(folderFd, &info) == 0 &&
           madeFolders_.contains({quint64(info.st_dev), quint64(info.st_ino)});
}

namespace {

constexpr size_t nameBitCount = size_t(1) << 23; // a mebibyte

// Two places in the bits for a name's hash.
std::pair<size_t, size_t> namePlaces(size_t hash) {
    const size_t mixed = hash * 0x9e3779b97f4a7c15ull;
    return {hash % nameBitCount, (mixed >> 20) % nameBitCount};
}

} // namespace

bool DiskWriter::NameFilter::take(size_t hash) {
    if (bits.empty())
        bits.resize(nameBitCount / 64);
    const bool held = mayHold(hash);
    const auto [first, second] = namePlaces(hash);
    bits[first / 64] |= quint64(1) << (first % 64);
    bits[second / 64] |= quint64(1) << (second % 64);
    return held;
}

bool DiskWriter::NameFilter::mayHold(size_t hash) const {
    if (bits.empty())
        return false;
    const auto [first, second] = namePlaces(hash);
    return (bits[first / 64] >> (first % 64) & 1) && (bits[second / 64] >> (second % 64) & 1);
}

bool DiskWriter::isKnown(int parent, const QByteArray& leaf) const {
    struct stat info;
    return ::fstatat(parent, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
           knownFolders_.contains({quint64(info.st_dev), quint64(info.st_ino)});
}

void DiskWriter::recordWritten(int file) {
    struct stat info;
    if (::fstat(file, &info) != 0)
        return;
    if (quint64(info.st_dev) == rootDevice_)
        writtenFiles_.insert(quint64(info.st_ino));
    else
        writtenElsewhere_.insert({quint64(info.st_dev), quint64(info.st_ino)});
}

bool DiskWriter::wrote(quint64 device, quint64 inode) const {
    return device == rootDevice_ ? writtenFiles_.contains(inode)
                                 : writtenElsewhere_.contains({device, inode});
}

// Opens the folders of `way` one below the other from the open folder `from`, never
// following a link; missing ones are made when allowed. `*fd` is the last one opened
// (the caller's to close; `from` itself when `way` is empty).
int DiskWriter::walk(int from, const QString& base, QStringView way, bool createFolders, int* fd) {
    int current = from;
    QString path = base;
    for (QStringView part : way.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray name = nameBytes(part.toString());
        int next = -1;
        bool made = false;
        const int failure =
            isPlainStep(name) ? step(current, name, createFolders, &next, &made) : readerror::FileSkipped;
        if (failure)
            noteFailure(diskFull_, failure);
        if (current != from)
            ::close(current);
        if (failure)
            return failure;
        current = next;
        know(current, made);
        path += u'/';
        path += part;
        if (made)
            names_.take(nameHash(path));
    }
    *fd = current;
    return 0;
}

// The open folder `folder` (absolute, inside the destination), from the folder the last
// entry went to when it lies below that one; it stays open for the next entry. `*made`
// tells whether this writer made it.
int DiskWriter::folderFd(const QString& folder, bool createFolders, int* fd, bool* made) {
    if (cachedFd_ >= 0 && folder == cachedFolder_) {
        *fd = cachedFd_;
        *made = cachedMade_;
        return 0;
    }
    if (folder == root_) {
        *fd = rootFd_;
        *made = madeDestination_;
        return 0;
    }
    if (!folder.startsWith(root_ + u'/'))
        return readerror::FileSkipped;
    const bool below = cachedFd_ >= 0 && folder.startsWith(cachedFolder_ + u'/');
    const int from = below ? cachedFd_ : rootFd_;
    const qsizetype reached = below ? cachedFolder_.size() : root_.size();
    int opened = -1;
    if (const int code = walk(from, below ? cachedFolder_ : root_, QStringView(folder).mid(reached),
                              createFolders, &opened))
        return code;
    cached_ = std::make_shared<const Folder>(opened, true);
    cachedFd_ = opened;
    cachedFolder_ = folder;
    cachedMade_ = isMade(opened);
    *fd = opened;
    *made = cachedMade_;
    return 0;
}

DiskWriter::FolderPtr DiskWriter::folderHandle(int fd) {
    return fd == cachedFd_ ? cached_ : fd == rootFd_ ? rootHandle_ : nullptr;
}

// A taken name is an error, except that with overwriting allowed in a destination of
// our own a plain file gives way. 0 when the name is free again.
int DiskWriter::replaceTaken(int folder, const QByteArray& leaf, const EntryDictionary& entry) {
    struct stat info;
    if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return readerror::FileExists;
    const bool replaceable = overwrite_ && madeDestination_ && S_ISREG(info.st_mode) && !entry.isDirectory();
    if (!replaceable)
        return readerror::FileExists;
    // A file still being written might be the one that goes, and one that fails is
    // removed by its name: it is done first.
    settle();
    return ::unlinkat(folder, leaf.constData(), 0) == 0 ? 0 : readerror::FileExists;
}

int DiskWriter::write(const EntryDictionary& entry, const QString& target, Pass& pass, bool createFolders) {
    if (rootFd_ < 0 || target.isEmpty() || !target.startsWith(root_ + u'/'))
        return readerror::FileSkipped;
    const qsizetype slash = target.lastIndexOf(u'/');
    int folder = -1;
    bool madeFolder = false;
    if (const int code = folderFd(target.left(slash), createFolders, &folder, &madeFolder))
        return code;
    const QByteArray leaf = nameBytes(target.mid(slash + 1));
    if (!isPlainStep(leaf))
        return readerror::FileSkipped;
    const size_t hash = nameHash(target);
    const bool given = names_.take(hash);
    // A file of this name still on the pool takes it first: the name is looked at then.
    if (given && isClaimed(hash))
        settle();
    // In a folder this writer made, only what it made is there: a name it never gave is free
    // without asking the disk (which would hold up the files taking names in it meanwhile).
    const bool free = !given && madeFolder;
    if (entry.isDirectory())
        return makeFolder(entry, target, folder, leaf);
    if (entry.isLink())
        return makeLink(entry, folder, leaf, pass);
    if (entry.isHardLink())
        return makeHardLink(entry, folder, leaf);
    return makeFile(entry, folder, target, leaf, hash, free, pass);
}

// A folder that is there already is fine only when this writer made or checked it (an
// archive that lists a folder after its files).
int DiskWriter::makeFolder(const EntryDictionary& entry, const QString& target, int folder,
                           const QByteArray& leaf) {
    if (::mkdirat(folder, leaf.constData(), 0700) != 0) {
        if (errno != EEXIST)
            return failed(readerror::CreateFolder);
        return isKnown(folder, leaf) ? 0 : readerror::FileExists;
    }
    if (const int made = ::openat(folder, leaf.constData(), folderFlags); made >= 0) {
        know(made, true);
        ::close(made);
    }
    PendingFolder pending{target, modeOf(entry, 0755), entry.hasModification(), entry.modificationSeconds(),
                          entry.modificationNanoseconds()};
    pendingFolders_.push_back(std::move(pending));
    return 0;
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

int DiskWriter::makeLink(const EntryDictionary& entry, int folder, const QByteArray& leaf, Pass& pass) {
    const QString stored = entry.hasLinkTarget() ? entry.linkTarget() : readLinkTarget(pass);
    const QByteArray link = nameBytes(hooks_.linkTarget ? hooks_.linkTarget(entry, stored) : stored);
    if (link.isEmpty())
        return readerror::CreateSymlink;
    if (link.contains('\0'))
        return readerror::FileSkipped;
    for (int attempt = 0; ::symlinkat(link.constData(), folder, leaf.constData()) != 0; ++attempt) {
        if (errno != EEXIST)
            return failed(readerror::CreateSymlink);
        if (attempt > 0)
            return readerror::FileExists;
        if (const int code = replaceTaken(folder, leaf, entry))
            return code;
    }
    timespec times[2];
    if (entryTimes(entry, times))
        ::utimensat(folder, leaf.constData(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Only to a file this run wrote: a name met nowhere else could be a file of the user's,
// which the link would share and the entry's metadata change.
int DiskWriter::makeHardLink(const EntryDictionary& entry, int folder, const QByteArray& leaf) {
    // The file it names is whole (or gone) before the link shares it and sets its time.
    settle();
    const QString source = hooks_.hardLinkPath ? hooks_.hardLinkPath(entry.linkTarget()) : QString();
    if (source.isEmpty() || !source.startsWith(root_ + u'/'))
        return readerror::FileSkipped;
    const qsizetype slash = source.lastIndexOf(u'/');
    int sourceFolder = -1;
    if (walk(rootFd_, root_, QStringView(source).mid(root_.size(), slash - root_.size()), false,
             &sourceFolder))
        return readerror::FileSkipped;
    const QByteArray sourceLeaf = nameBytes(source.mid(slash + 1));
    struct stat info;
    int code = 0;
    if (!isPlainStep(sourceLeaf) ||
        ::fstatat(sourceFolder, sourceLeaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || !wrote(quint64(info.st_dev), quint64(info.st_ino)))
        code = readerror::FileSkipped;
    for (int attempt = 0;
         !code && ::linkat(sourceFolder, sourceLeaf.constData(), folder, leaf.constData(), 0) != 0;
         ++attempt) {
        if (errno != EEXIST)
            code = failed(readerror::CreateOutputFile);
        else if (attempt > 0)
            code = readerror::FileExists;
        else
            code = replaceTaken(folder, leaf, entry);
    }
    if (sourceFolder != rootFd_)
        ::close(sourceFolder);
    if (code)
        return code;
    // The link shares the file's inode: it takes the entry's mode and time as well.
    const int file = ::openat(folder, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file >= 0) {
        ::fchmod(file, modeOf(entry, 0644));
        timespec times[2];
        if (entryTimes(entry, times))
            ::futimens(file, times);
        ::close(file);
    }
    return 0;
}

// A file is written without a name of its own (or under a hidden one) beside its target
// and takes the target's name only when whole. That name (`hash` its nameHash()) is looked
// at first unless it is known to be `free`, so a taken one is refused (or given way) before
// anything is read. A small file is read whole here, and written, finished and named on the
// pool.
int DiskWriter::makeFile(const EntryDictionary& entry, int folder, const QString& target,
                         const QByteArray& leaf, size_t hash, bool free, Pass& pass) {
    if (struct stat info; !free) {
        if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (const int code = replaceTaken(folder, leaf, entry))
                return code;
        } else if (errno != ENOENT) {
            return readerror::CreateOutputFile;
        }
    }
    // Made with its own mode: only where the process's mask takes bits away does the mode
    // need setting once more.
    const int mode = modeOf(entry, 0644);
    const PartFile part = openPart(folder, target, mode);
    if (part.fd < 0)
        return failed(readerror::CreateOutputFile);
    FolderPtr handle =
        pool_ && entry.hasSize() && entry.size() <= FilePool::largestFile ? folderHandle(folder) : nullptr;
    // The small files read before a large one are whole: they go to the disk while it is
    // read, however long that takes.
    if (pool_ && !handle)
        pool_->flush();
    QByteArray held;
    const int data = writeData(entry, part.fd, pass, handle ? &held : nullptr);
    if (!data && hooks_.hardLinkPath)
        recordWritten(part.fd);
    const bool keep = !data || data == readerror::Checksum;
    timespec times[2];
    const bool timed = entryTimes(entry, times);
    const int masked = (mode & creationMask_) ? mode : -1;
    if (handle && !held.isNull() && keep) {
        FilePool::File job;
        job.folder = std::move(handle);
        job.target = target;
        job.leaf = leaf;
        job.part = part;
        job.data = std::move(held);
        job.mode = masked;
        job.taken = !data;
        job.hasTime = timed;
        job.time = times[1];
        claim(hash);
        pool_->add(std::move(job));
        return data;
    }
    if (keep)
        finishFile(part.fd, masked, attributes_, timed ? &times[1] : nullptr);
    return endPart(folder, part, target, leaf, data, hooks_.shouldStop, diskFull_);
}

// Holes of a sparse entry are sought over, not written: the file gets them as holes
// (a trailing one from the entry's own map), and they count as done. Data that ends
// before or runs past the size the header gave fails the entry: its file would look whole.
// With `held`, the data is gathered there instead (never null then) for the pool to write,
// as long as it stays small and holds no hole; else what was gathered is written and
// `held` made null, and the rest goes to the file here.
int DiskWriter::writeData(const EntryDictionary& entry, int file, Pass& pass, QByteArray* held) {
    const qint64 size = entry.hasSize() ? entry.size() : -1;
    qint64 done = 0;
    qint64 end = 0;
    if (held) {
        *held = QByteArray("", 0);
        if (size > 0 && size <= FilePool::largestFile)
            held->reserve(size);
    }
    const auto writeHeld = [&] {
        const bool ok = writeAll(file, held->constData(), held->size(), 0);
        *held = QByteArray();
        held = nullptr;
        return ok;
    };
    for (;;) {
        if (hooks_.shouldStop && hooks_.shouldStop())
            return readerror::Cancelled;
        const char* data = nullptr;
        qint64 got = pass.skipHole(std::numeric_limits<qint64>::max());
        if (got > 0 && held && !writeHeld())
            return failed(readerror::CreateOutputFile);
        if (got == 0) {
            got = pass.readView(&data, buffer_.data(), buffer_.size());
            if (got < 0)
                return pass.error() ? pass.error() : readerror::ExtractionError;
            if (got == 0)
                break;
            if (held && done + got > FilePool::largestFile && !writeHeld())
                return failed(readerror::CreateOutputFile);
            if (held)
                held->append(data, got);
            else if (!writeAll(file, data, got, done))
                return failed(readerror::CreateOutputFile);
            end = done + got;
        }
        done += got;
        if (hooks_.progress)
            hooks_.progress(done, size);
    }
    if (done > end && ::ftruncate(file, off_t(done)) != 0)
        return failed(readerror::CreateOutputFile);
    if (size >= 0 && done != size)
        return readerror::VerificationFailed;
    return pass.checksumFailed() ? readerror::Checksum : 0;
}

// The listed folders take their modes and times last, deepest first, so a folder that
// allows no writing was still open to its content, and its time is not changed by it.
void DiskWriter::finishFolders() {
    std::stable_sort(pendingFolders_.begin(), pendingFolders_.end(),
                     [](const PendingFolder& a, const PendingFolder& b) {
                         return a.path.count(u'/') < b.path.count(u'/');
                     });
    for (auto pending = pendingFolders_.rbegin(); pending != pendingFolders_.rend(); ++pending) {
        int folder = -1;
        if (walk(rootFd_, root_, QStringView(pending->path).mid(root_.size()), false, &folder) ||
            folder == rootFd_)
            continue;
        ::fchmod(folder, pending->mode);
        if (pending->hasTime) {
            const timespec times[2] = {{0, UTIME_OMIT}, timeOf(pending->seconds, pending->nanoseconds)};
            ::futimens(folder, times);
        }
        ::close(folder);
    }
    pendingFolders_.clear();
}

} // namespace platform::reading
