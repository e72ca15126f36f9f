// A zip's entries read from its central directory and local headers, as the format's
// application note (APPNOTE.TXT) lays them out: stored and deflated data, CRC-32 checked.
#include "Platform/ArchiveReading/ZipPass.h"
#include "Platform/ArchiveReading/CheckedMath.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr quint32 localSignature = 0x04034b50;
constexpr qint64 localHeaderSize = 30;
constexpr qint64 windowCapacity = 1 << 20;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;

// The type and permissions the entry of a record is written with, as libarchive gives
// them: a Unix system's mode as recorded; from any other system, a folder or a file by
// the DOS folder bit, the write bits taken away by the read-only bit. A name that ends in
// "/" is a folder whatever the record says, and an entry of no type a file.
quint32 modeOf(const ZipRecord& record) {
    quint32 mode = 0;
    if (record.madeBy >> 8 == 3) {
        mode = record.external >> 16;
    } else {
        mode = (record.external & 0x10) ? (S_IFDIR | 0775) : (S_IFREG | 0664);
        if (record.external & 0x01)
            mode &= 0555;
    }
    if ((mode & S_IFMT) != S_IFDIR) {
        if (record.slashed)
            mode = (mode & ~quint32(S_IFMT)) | S_IFDIR | 0111;
        else if ((mode & S_IFMT) == 0)
            mode |= S_IFREG;
    }
    return mode;
}

} // namespace

ZipPass::ZipPass(const QString& path, Fallback fallback)
    : path_(path)
    , makeFallback_(std::move(fallback)) {}

ZipPass::~ZipPass() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ZipPass::readable(const ZipRecord& record) {
    constexpr quint64 huge = quint64(1) << 62;
    if (record.method != stored && record.method != deflated)
        return false;
    if (record.flags & 0x41) // encrypted, or strongly encrypted
        return false;
    if (record.method == stored && record.packed != record.size)
        return false;
    if (record.packed >= huge || record.size >= huge || record.localOffset < 0)
        return false;
    // The listing's idea of a folder and the read's must be one.
    return S_ISDIR(modeOf(record)) == record.entry.isDirectory();
}

int ZipPass::open() {
    fd_ = ::open(nameBytes(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return error_ = readerror::OpenFile;
    struct stat info;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return error_ = readerror::OpenFile;
    total_ = info.st_size;
    if (const int code = lookAtRecords())
        return code;
    records_.rewind();
    window_.resize(windowCapacity);
    return 0;
}

// One look at every record before the first entry is handed out: a read cannot change
// hands once entries have been written from it. Damage in the directory ends the read
// here.
int ZipPass::lookAtRecords() {
    if (!records_.open(fd_))
        return records_.damaged() ? readerror::DiskStructure
               : records_.cut()   ? readerror::BufferBoundary
                                  : readerror::UnsupportedType;
    ZipRecord record;
    quint64 count = 0;
    qint64 previous = -1;
    while (records_.next(&record)) {
        if (record.localOffset <= previous || !readable(record) ||
            record.localOffset + localHeaderSize > records_.offset())
            return leaveToLibarchive();
        previous = record.localOffset;
        ++count;
    }
    if (!records_.atEnd() || count != records_.count() || count > quint64(std::numeric_limits<qint32>::max()))
        return leaveToLibarchive();
    return 0;
}

// libarchive's reads check no entries for sharing bytes: what is left to them is first
// checked to lie apart, as far as the directory tells.
int ZipPass::leaveToLibarchive() {
    records_.apart();
    return records_.damaged() ? readerror::DiskStructure : readerror::UnsupportedType;
}

// Up to `want` bytes of the file from `offset`: points `*data` at them and returns their
// count, 0 at the end of the file, -1 on a failure. With `whole`, fewer than `want` only
// where the file ends.
qint64 ZipPass::bytesAt(qint64 offset, qint64 want, const char** data, bool whole) {
    const qint64 windowEnd = windowStart_ + windowSize_;
    if (offset < windowStart_ || offset >= windowEnd || (whole && offset + want > windowEnd)) {
        if (stop_ && stop_())
            return fail(readerror::Cancelled, true);
        windowStart_ = offset;
        windowSize_ = 0;
        while (windowSize_ < window_.size()) {
            const ssize_t got = ::pread(fd_, window_.data() + windowSize_,
                                        size_t(window_.size() - windowSize_), off_t(offset + windowSize_));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(readerror::Unknown, true);
            if (got == 0)
                break;
            windowSize_ += got;
        }
    }
    const qint64 count = std::min(want, windowStart_ + windowSize_ - offset);
    *data = window_.constData() + (offset - windowStart_);
    return std::max<qint64>(count, 0);
}

qint64 ZipPass::fail(int code, bool fatal) {
    error_ = code;
    dataFailed_ = true;
    fatal_ = fatal_ || fatal;
    return -1;
}

int ZipPass::next(EntryDictionary& entry) {
    if (fallback_)
        return fallback_->next(entry);
    if (fatal_)
        return -error_;
    if (atEnd_)
        return 0;
    if (!takeRecord())
        return fatal_ ? -error_ : 0;
    ++index_;
    const qint64 dataStart = dataStartOf(current_);
    if (dataStart < 0)
        return handOver(entry);
    describe(current_, entry);
    startData(current_, dataStart);
    if (overlaps(dataStart))
        fail(readerror::DiskStructure, false);
    return 1;
}

// Moves the record read ahead into current_ and reads the next one ahead; false at the
// end, or with the read failed for good where the directory no longer reads as it did.
bool ZipPass::takeRecord() {
    if (index_ < 0)
        hasAhead_ = records_.next(&ahead_);
    if (!hasAhead_) {
        atEnd_ = true;
        if (!records_.atEnd()) {
            fatal_ = true;
            error_ = readerror::DiskStructure;
        }
        return false;
    }
    std::swap(current_, ahead_);
    hasAhead_ = records_.next(&ahead_);
    return true;
}

// Whether the current entry's local header lies within an earlier entry's data, or its
// data holds the next entry's local header: entries that share bytes (the construction
// of a zip bomb) are damage, and neither is written.
bool ZipPass::overlaps(qint64 dataStart) {
    const quint64 dataEnd = quint64(dataStart) + current_.packed;
    const bool held = quint64(current_.localOffset) < reached_;
    const bool holds = hasAhead_ && dataEnd > quint64(ahead_.localOffset);
    reached_ = std::max(reached_, dataEnd);
    return held || holds;
}

// Where the record's data starts, after its local header; -1 when the local header is
// not the record's (its signature, its method, no encryption) or the data would run
// into the directory.
qint64 ZipPass::dataStartOf(const ZipRecord& record) {
    const char* header = nullptr;
    if (bytesAt(record.localOffset, localHeaderSize, &header, true) != localHeaderSize ||
        littleEndianAt(header, 4) != localSignature || littleEndianAt(header + 8, 2) != record.method ||
        (littleEndianAt(header + 6, 2) & 0x41))
        return -1;
    const qint64 dataStart = record.localOffset + localHeaderSize + qint64(littleEndianAt(header + 26, 2)) +
                             qint64(littleEndianAt(header + 28, 2));
    qint64 dataEnd = 0;
    return !checkedAdd(dataStart, qint64(record.packed), &dataEnd) || dataEnd > records_.offset() ? -1 : dataStart;
}

// The entry as libarchive's read describes it; the name as the listing gives it.
void ZipPass::describe(const ZipRecord& record, EntryDictionary& entry) const {
    const quint32 mode = modeOf(record);
    entry = EntryDictionary();
    entry.setIndex(index_);
    entry.setName(record.entry.name());
    entry.setDirectory(S_ISDIR(mode));
    if (!S_ISDIR(mode))
        entry.setSize(qint64(record.size));
    if (record.entry.hasModification())
        entry.setModification(record.entry.modificationSeconds(), record.entry.modificationNanoseconds());
    entry.setMode(quint16(mode & 07777));
    if (S_ISLNK(mode))
        entry.setLink(true);
    if (isResourceName(entry.name()))
        entry.setResourceData(true);
}

void ZipPass::startData(const ZipRecord& record, qint64 dataStart) {
    method_ = record.method;
    expectedCrc_ = record.crc;
    expectedSize_ = record.size;
    inputAt_ = dataStart;
    inputLeft_ = record.packed;
    produced_ = 0;
    crc_ = 0;
    dataEnd_ = dataFailed_ = checksumFailed_ = inflateDone_ = false;
    error_ = 0;
    if (method_ == deflated) {
        if (!inflater_)
            inflater_ = std::make_unique<inflate_state>();
        isal_inflate_init(inflater_.get());
        inflater_->crc_flag = ISAL_DEFLATE;
    } else if (inputLeft_ == 0) {
        finish();
    }
}

// From the entry at index_ on, libarchive reads: its pass is moved past the entries
// already handed out.
int ZipPass::handOver(EntryDictionary& entry) {
    int code = 0;
    fallback_ = makeFallback_ ? makeFallback_(&code) : nullptr;
    if (!fallback_) {
        fatal_ = true;
        error_ = code ? code : readerror::DiskStructure;
        return -error_;
    }
    EntryDictionary passed;
    for (qint32 i = 0; i < index_; ++i) {
        const int step = fallback_->next(passed);
        if (step != 1)
            return step < 0 ? step : -int(readerror::DiskStructure);
    }
    return fallback_->next(entry);
}

// The entry's data is all read: its sizes and its checksum are checked. A wrong size
// fails the entry, a wrong checksum is told once its data has been handed out.
void ZipPass::finish() {
    dataEnd_ = true;
    if (produced_ != expectedSize_ || (method_ == stored && inputLeft_ != 0)) {
        fail(readerror::VerificationFailed, false);
        return;
    }
    checksumFailed_ = crc_ != expectedCrc_;
}

qint64 ZipPass::inflateInto(char* buffer, qint64 max) {
    inflate_state& state = *inflater_;
    state.next_out = reinterpret_cast<uint8_t*>(buffer);
    state.avail_out = quint32(std::min<qint64>(max, std::numeric_limits<qint32>::max()));
    const quint32 room = state.avail_out;
    while (state.avail_out == room && !inflateDone_) {
        if (state.avail_in == 0 && inputLeft_ > 0) {
            const char* input = nullptr;
            const qint64 got =
                bytesAt(inputAt_, qint64(std::min<quint64>(inputLeft_, windowCapacity)), &input);
            if (got < 0)
                return -1;
            if (got == 0)
                return fail(readerror::BufferBoundary, true);
            state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input));
            state.avail_in = quint32(got);
            inputAt_ += got;
            inputLeft_ -= quint64(got);
        }
        const quint32 before = state.avail_in;
        // Damage within one entry's data fails that entry alone: the next starts where
        // its own record says.
        if (isal_inflate(&state) < 0)
            return fail(readerror::DataCorruption, false);
        if (state.block_state == ISAL_BLOCK_FINISH)
            inflateDone_ = true;
        else if (state.avail_out == room && state.avail_in == before && inputLeft_ == 0)
            return fail(readerror::BufferBoundary, false); // the data ends inside the stream
    }
    return qint64(room - state.avail_out);
}

// Hands out up to `max` bytes of the entry's data, into `buffer` or, where they can be
// handed out in place, at `*view`.
qint64 ZipPass::take(char* buffer, const char** view, qint64 max) {
    if (dataFailed_)
        return -1;
    if (dataEnd_)
        return 0;
    qint64 got = 0;
    const char* data = buffer;
    if (method_ == stored) {
        got = bytesAt(inputAt_, qint64(std::min<quint64>(inputLeft_, quint64(max))), &data);
        if (got < 0)
            return -1;
        if (got == 0)
            return fail(readerror::BufferBoundary, true);
        inputAt_ += got;
        inputLeft_ -= quint64(got);
        if (view)
            *view = data;
        else
            std::memcpy(buffer, data, size_t(got));
    } else {
        got = inflateInto(buffer, max);
        if (got < 0)
            return -1;
        if (view)
            *view = buffer;
    }
    if (produced_ + quint64(got) > expectedSize_)
        return fail(readerror::VerificationFailed, false);
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(data), quint64(got));
    produced_ += quint64(got);
    if ((method_ == stored && inputLeft_ == 0) || inflateDone_)
        finish();
    if (got == 0 && dataFailed_)
        return -1;
    return got;
}

qint64 ZipPass::read(char* buffer, qint64 max) {
    if (fallback_)
        return fallback_->read(buffer, max);
    return take(buffer, nullptr, max);
}

qint64 ZipPass::readView(const char** data, char* scratch, qint64 max) {
    if (fallback_)
        return fallback_->readView(data, scratch, max);
    *data = scratch;
    return take(scratch, data, max);
}

qint64 ZipPass::skipHole(qint64 max) {
    return fallback_ ? fallback_->skipHole(max) : 0;
}

QString ZipPass::currentLinkTarget() const {
    return fallback_ ? fallback_->currentLinkTarget() : QString();
}

int ZipPass::error() const {
    return fallback_ ? fallback_->error() : error_;
}

int ZipPass::damage() const {
    return fallback_ ? fallback_->damage() : 0;
}

int ZipPass::failedEntries() const {
    return fallback_ ? fallback_->failedEntries() : 0;
}

bool ZipPass::checksumFailed() const {
    return fallback_ ? fallback_->checksumFailed() : checksumFailed_;
}

qint64 ZipPass::position() const {
    return fallback_ ? fallback_->position() : std::clamp<qint64>(inputAt_, 0, total_);
}

} // namespace platform::reading
