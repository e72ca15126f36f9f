#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Utf8Locale.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <archive.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::reading {

namespace {

std::atomic<qint64> diskLimit{-1};

// What a full disk would cost the user more than this listing: kept free whatever the
// archive holds.
constexpr qint64 minimumReserve = qint64(512) << 20;

// Runs of zeros go into the inner tar as holes: a stream of zeros then costs its
// decoding, and neither the page cache nor the disk.
constexpr qint64 holeUnit = 64 << 10;

bool allZero(const char* data, qint64 size) {
    return data[0] == 0 && std::memcmp(data, data + 1, size_t(size - 1)) == 0;
}

// Decodes ahead on a thread of its own, into a ring of blocks, while the caller parses
// and writes the blocks before: the listing then takes about as long as the decoding
// alone. The decoding pass is touched by that thread only, from start() until the
// ring has ended (or the object is gone, which stops and joins the thread first).
class ReadAhead {
public:
    explicit ReadAhead(LibarchivePass& source)
        : source_(source) {
        for (QByteArray& buffer : buffers_)
            buffer.resize(blockSize);
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void start() { thread_ = std::thread([this] { work(); }); }
    bool quitting() const { return quit_; }
    qint64 position() const { return position_; }

    // The next decoded block, valid until the next call: its size, 0 at the end, -1 when
    // the decoding failed (the pass's error() then tells why).
    qint64 next(const char** block) {
        std::unique_lock lock(mutex_);
        if (held_) {
            held_ = false;
            --filled_;
            head_ = (head_ + 1) % ringSize;
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return filled_ > 0 || done_; });
        if (filled_ == 0)
            return failed_ ? -1 : 0;
        held_ = true;
        *block = buffers_[head_].constData();
        return sizes_[head_];
    }

private:
    static constexpr int ringSize = 8;
    static constexpr qint64 blockSize = 1 << 20;

    // Fills one block, reading until it is full or the stream ends.
    qint64 fill(char* out) {
        qint64 size = 0;
        while (size < blockSize) {
            const qint64 got = source_.read(out + size, blockSize - size);
            if (got <= 0)
                return got < 0 ? -1 : size;
            size += got;
        }
        return size;
    }
    void work() {
        for (int tail = 0;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return quit_ || filled_ < ringSize; });
                if (quit_)
                    return;
            }
            const qint64 got = fill(buffers_[tail].data());
            position_ = source_.position();
            std::lock_guard lock(mutex_);
            if (got > 0) {
                sizes_[tail] = got;
                ++filled_;
                tail = (tail + 1) % ringSize;
            }
            failed_ = got < 0;
            done_ = got <= 0 || got < blockSize;
            changed_.notify_all();
            if (done_)
                return;
        }
    }

    LibarchivePass& source_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<QByteArray, ringSize> buffers_;
    std::array<qint64, ringSize> sizes_{};
    std::atomic<qint64> position_{0};
    std::atomic<bool> quit_{false};
    int filled_ = 0; // blocks decoded and not yet given back, the held one included
    int head_ = 0;   // the block the caller takes next, or holds
    bool held_ = false;
    bool done_ = false;
    bool failed_ = false;
};

} // namespace

// The decoded stream on its way to the tar parser: every block read is appended to the
// inner file while the file is still kept.
struct UnwrapListing::Copy {
    explicit Copy(const QString& archive, const QString& inner)
        : outer(archive, true, QFileInfo(inner).fileName(), {})
        , innerPath(QFile::encodeName(inner))
        , ahead(outer) {
        outer.setStopSource([this] { return ahead.quitting(); });
    }
    ~Copy() { giveUp(); }

    LibarchivePass outer;
    QByteArray innerPath;
    ReadAhead ahead;
    int fd = -1;
    qint64 limit = 0;
    qint64 written = 0; // bytes that take room on the disk
    qint64 length = 0;  // the tar's length, holes included
    bool keeping = false;
    bool failed = false;

    bool create() {
        fd = ::open(innerPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        keeping = fd >= 0;
        return keeping;
    }
    qint64 next(const char** block) {
        const qint64 got = ahead.next(block);
        if (got < 0)
            failed = true;
        else if (got > 0)
            keep(*block, got);
        return got;
    }
    void keep(const char* data, qint64 size) {
        if (!keeping)
            return;
        for (qint64 at = 0; at < size && keeping; at += holeUnit)
            keepPiece(data + at, std::min(holeUnit, size - at));
    }
    void keepPiece(const char* data, qint64 size) {
        if (!allZero(data, size)) {
            if (written + size > limit || !writeAll(fd, data, size, length)) {
                giveUp();
                return;
            }
            written += size;
        }
        length += size;
    }
    void giveUp() {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(innerPath.constData());
        }
        fd = -1;
        keeping = false;
    }
    // The rest of the stream, past the tar's end marker, so the file is the whole of it.
    int drain(const std::function<bool()>& stop) {
        const char* block = nullptr;
        for (qint64 got; (got = next(&block)) != 0;) {
            if (got < 0)
                return error();
            if (stop())
                return readerror::Cancelled;
        }
        return 0;
    }
    int error() const { return outer.error() ? outer.error() : readerror::Unknown; }
    // Gives the file its length (it may end in a hole) and closes it; a failure there
    // loses what it held.
    void finish() {
        if (fd < 0)
            return;
        const bool sized = ::ftruncate(fd, length) == 0;
        const bool closed = ::close(fd) == 0;
        fd = -1;
        if (!sized || !closed) {
            ::unlink(innerPath.constData());
            keeping = false;
        }
    }
};

UnwrapListing::UnwrapListing(const QString& archivePath, const QString& innerPath)
    : archivePath_(archivePath)
    , innerPath_(innerPath) {}

void UnwrapListing::setDiskLimit(qint64 bytes) {
    diskLimit = bytes;
}

qint64 UnwrapListing::limitFor(const QString& folder) {
    if (diskLimit >= 0)
        return diskLimit;
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return 0;
    const qint64 unit = qint64(disk.f_frsize);
    const qint64 reserve = std::max(minimumReserve, qint64(disk.f_blocks) * unit / 20);
    return std::max<qint64>(0, qint64(disk.f_bavail) * unit - reserve);
}

QList<EntryDictionary> UnwrapListing::takeEntries() {
    return std::exchange(entries_, {});
}

void UnwrapListing::report(qint64 done, qint64 total) {
    if (!delegate_ || total <= 0 || (reported_ >= 0 && done - reported_ < total / 200))
        return;
    reported_ = done;
    delegate_->parseProgress(done, total);
}

int UnwrapListing::run() {
    Utf8Locale utf8;
    const auto stop = [this] { return delegate_ && delegate_->shouldStop(); };
    Copy copy(archivePath_, innerPath_);
    if (const int code = copy.outer.open())
        return code;
    EntryDictionary whole;
    if (const int step = copy.outer.next(whole); step != 1)
        return step < 0 ? -step : readerror::UnknownFileType;
    if (!copy.create())
        return readerror::CreateOutputFile;
    copy.ahead.start();
    copy.limit = limitFor(QFileInfo(innerPath_).path());
    int code = list(copy);
    if (code == 0)
        code = copy.drain(stop);
    if (code != 0) {
        entries_.clear();
        return code; // the copy removes the file
    }
    copy.finish();
    if (copy.keeping)
        return 0;
    if (outcome_ == Outcome::NotListed)
        return readerror::CreateOutputFile; // nothing to list, and no room to list it from
    outcome_ = Outcome::Streamed;
    return 0;
}

// The tar parser reads what the copy hands on. Content that is no tar is only copied:
// its listing is the file's own (a zip there is read from its central directory).
int UnwrapListing::list(Copy& copy) {
    LibarchivePass inner(innerPath_, false, QString(), {});
    inner.setByteSource([&copy](const char** block) { return copy.next(block); }, copy.outer.total());
    inner.setStopSource([this] { return delegate_ && delegate_->shouldStop(); });
    if (inner.open() != 0)
        return copy.failed ? copy.error() : inner.error();
    EntryDictionary entry;
    int step;
    while ((step = inner.next(entry)) == 1) {
        if (entries_.isEmpty() && (inner.format() & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
            break;
        if (delegate_ && delegate_->shouldStop())
            return readerror::Cancelled;
        report(copy.ahead.position(), copy.outer.total());
        entries_.append(entry);
    }
    if (copy.failed)
        return copy.error();
    const bool nothingKnown = entries_.isEmpty() && (step < 0 ? inner.error() != readerror::Cancelled
                                                             : inner.format() == 0);
    if (step == 1 || nothingKnown) {
        entries_.clear();
        outcome_ = Outcome::NotListed;
        return 0;
    }
    return step < 0 ? -step : 0;
}

} // namespace platform::reading
