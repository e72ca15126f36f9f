#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadAhead.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/StreamDecoder.h"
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
#include <sys/stat.h>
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

} // namespace

// The decoded stream on its way to the tar parser, and to the inner file on a writer
// thread of its own while the file is still kept. What the writer touches (the file,
// its counts, `keeping`) is the caller's again once the writer is joined.
struct UnwrapListing::Copy {
    explicit Copy(const QString& archive, const QString& inner)
        : outer(archive, true, QFileInfo(inner).fileName(), {})
        , innerPath(QFile::encodeName(inner)) {
        outer.setStopSource([this] { return ahead.quitting(); });
    }
    ~Copy() {
        ahead.stop();
        ahead.join();
        joinWriter();
        giveUp();
        if (archiveFd >= 0)
            ::close(archiveFd);
    }

    // The archive is decoded by a decoder of its own where there is one (gzip, xz,
    // zstd), straight into the ring; else by libarchive's filter, read through the
    // outer pass.
    LibarchivePass outer;
    std::unique_ptr<StreamDecoder> decoder;
    int archiveFd = -1;
    qint64 archiveSize = 0;
    QByteArray innerPath;
    ReadAhead ahead;
    std::thread writer;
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
    // 0, or the error number of an archive that cannot be decoded.
    int open(const QString& archive) {
        archiveFd = ::open(nameBytes(archive).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (archiveFd >= 0 && ::fstat(archiveFd, &info) == 0) {
            archiveSize = info.st_size;
            decoder = StreamDecoder::forFile(archiveFd);
        }
        if (decoder)
            return 0;
        if (const int code = outer.open())
            return code;
        EntryDictionary whole;
        if (const int step = outer.next(whole); step != 1)
            return step < 0 ? -step : readerror::UnknownFileType;
        return 0;
    }
    qint64 total() const { return decoder ? archiveSize : outer.total(); }
    // Starts the decoding, and the writer. Behind a decoder that outpaces the writing
    // (gzip, threaded xz) the writing is what takes longest, so it gets a thread of its
    // own; behind the others (zstd, xz in one block, libarchive's filters) the parser
    // writes each block as it goes, well within the time of its decoding (a thread more
    // only adds hand-overs: listing a 1 GB tar.zst took a tenth longer with one).
    void start() {
        if (decoder) {
            decoder->setStopSource([this] { return ahead.quitting(); });
            if (!decoder->outpacesWriting())
                ahead.leave(ReadAhead::Writer);
            ahead.start([this](char* out, qint64 max) { return decoder->read(archiveFd, out, max); },
                        [this] { return qBound<qint64>(0, decoder->consumed(), archiveSize); },
                        decoder->blockSize());
            if (decoder->outpacesWriting())
                writer = std::thread([this] { write(); });
        } else {
            ahead.leave(ReadAhead::Writer);
            ahead.start([this](char* out, qint64 max) { return outer.read(out, max); },
                        [this] { return outer.position(); });
        }
    }
    void joinWriter() {
        if (writer.joinable())
            writer.join();
    }
    // The parser's next block, written first when there is no writer thread.
    qint64 next(const char** block) {
        const qint64 got = ahead.next(ReadAhead::Parser, block);
        if (got < 0)
            failed = true;
        else if (got > 0 && !writer.joinable() && keeping)
            keep(*block, got);
        return got;
    }
    // Every block into the file, until the stream ends or the file is given up; a
    // decoding failure is the parser's to tell, as it reads the same blocks.
    void write() {
        const char* block = nullptr;
        while (keeping) {
            const qint64 got = ahead.next(ReadAhead::Writer, &block);
            if (got <= 0)
                break;
            keep(block, got);
        }
        ahead.leave(ReadAhead::Writer);
    }
    // Each run of pieces that are not all zeros is written at once; a piece of zeros
    // is a hole, passed over.
    void keep(const char* data, qint64 size) {
        qint64 run = -1; // where the run being gathered starts
        for (qint64 at = 0; at < size && keeping; at += holeUnit) {
            const qint64 piece = std::min(holeUnit, size - at);
            if (!allZero(data + at, piece)) {
                if (run < 0)
                    run = at;
                continue;
            }
            if (run >= 0)
                keepData(data + run, at - run);
            run = -1;
            length += piece;
        }
        if (run >= 0 && keeping)
            keepData(data + run, size - run);
    }
    void keepData(const char* data, qint64 size) {
        if (written + size > limit || !writeAll(fd, data, size, length)) {
            giveUp();
            return;
        }
        written += size;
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
    // The rest of the stream, past the tar's end marker, so the file is the whole of it
    // and a failure there is still told.
    int drain(const std::function<bool()>& stop) {
        const char* block = nullptr;
        for (qint64 got; (got = next(&block)) != 0;) {
            if (got < 0)
                return error();
            if (stop())
                return readerror::Cancelled;
        }
        ahead.leave(ReadAhead::Parser);
        return 0;
    }
    int error() const {
        const int code = decoder ? decoder->error() : outer.error();
        return code ? code : readerror::Unknown;
    }
    // Waits for the writer, then gives the file its length (it may end in a hole) and
    // closes it; a failure there loses what it held.
    void finish() {
        joinWriter();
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
    if (const int code = copy.open(archivePath_))
        return code;
    if (!copy.create())
        return readerror::CreateOutputFile;
    copy.limit = limitFor(QFileInfo(innerPath_).path());
    copy.start();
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
    inner.setByteSource([&copy](const char** block) { return copy.next(block); }, copy.total());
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
        report(copy.ahead.position(), copy.total());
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
