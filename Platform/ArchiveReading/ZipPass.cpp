// A zip's entries read from its central directory and local headers, as the format's
// application note (APPNOTE.TXT) lays them out: stored and deflated data, CRC-32 checked.
#include "Platform/ArchiveReading/ZipPass.h"
#include "Platform/ArchiveReading/CheckedMath.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/ReadAt.h"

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
constexpr quint64 saturated = 0xFFFFFFFF; // a 32-bit field whose value is in the zip64 field
constexpr quint16 encryptionBits = 0x41;  // encrypted, strongly encrypted
constexpr quint16 descriptorBit = 0x08;   // CRC and sizes follow the data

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

// The packed size and size a local header gives (`packed32` and `size32` its fixed
// fields), from its zip64 field where they are saturated; false where that field is not
// there to give them.
bool localSizes(quint64 packed32, quint64 size32, QByteArrayView extra, quint64* packed, quint64* size) {
    *packed = packed32;
    *size = size32;
    if (packed32 != saturated && size32 != saturated)
        return true;
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const char* field = extra.data() + at;
        const qsizetype length = qsizetype(littleEndianAt(field + 2, 2));
        if (at + 4 + length > extra.size())
            return false;
        if (littleEndianAt(field, 2) == 0x0001) {
            // A local header's zip64 field holds both sizes; some writers put only the one
            // they saturate.
            if (length >= 16) {
                *size = littleEndianAt(field + 4, 8);
                *packed = littleEndianAt(field + 12, 8);
            } else if (length >= 8) {
                *(size32 == saturated ? size : packed) = littleEndianAt(field + 4, 8);
            }
            return length >= 8;
        }
        at += 4 + length;
    }
    return false;
}

void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void putAt(QByteArray& out, qsizetype at, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A directory record moved to describe a local header at the start of the file: its
// offset field, or the zip64 field that stands for a saturated one, set to 0.
void toFileStart(QByteArray& record) {
    const char* p = record.constData();
    if (littleEndianAt(p + 42, 4) != saturated) {
        putAt(record, 42, 0, 4);
        return;
    }
    const qsizetype extraEnd =
        46 + qsizetype(littleEndianAt(p + 28, 2)) + qsizetype(littleEndianAt(p + 30, 2));
    for (qsizetype at = 46 + qsizetype(littleEndianAt(p + 28, 2)); at + 4 <= extraEnd;) {
        const qsizetype length = qsizetype(littleEndianAt(p + at + 2, 2));
        if (littleEndianAt(p + at, 2) == 0x0001) {
            const qsizetype offset =
                8 * ((littleEndianAt(p + 24, 4) == saturated) + (littleEndianAt(p + 20, 4) == saturated));
            if (offset + 8 <= length && at + 4 + length <= extraEnd)
                putAt(record, at + 4 + offset, 0, 8);
            return;
        }
        at += 4 + length;
    }
}

// The end of a zip whose directory of one record of `size` bytes lies at `at`: an end
// record, behind a zip64 end record and its locator where `at` needs 64 bits.
QByteArray endRecords(quint64 at, quint64 size) {
    QByteArray end;
    const bool wide = at >= saturated;
    if (wide) {
        put(end, 0x06064b50, 4);
        put(end, 44, 8);    // what follows of the record
        put(end, 45, 2);    // made by
        put(end, 45, 2);    // needed
        put(end, 0, 4 + 4); // disks
        put(end, 1, 8);     // records on this disk
        put(end, 1, 8);     // records
        put(end, size, 8);
        put(end, at, 8);
        put(end, 0x07064b50, 4);
        put(end, 0, 4);
        put(end, at + size, 8); // where the zip64 end record lies
        put(end, 1, 4);
    }
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, wide ? 0xFFFF : 1, 2);
    put(end, wide ? 0xFFFF : 1, 2);
    put(end, size, 4);
    put(end, wide ? saturated : at, 4);
    put(end, 0, 2);
    return end;
}

bool readWhole(int fd, char* out, qint64 size, qint64 offset) {
    return size >= 0 && offset >= 0 && readFullyAt(fd, out, size_t(size), quint64(offset));
}

} // namespace

ZipPass::ZipPass(const QString& path, PasswordSource passwords)
    : path_(path)
    , passwords_(std::move(passwords)) {}

ZipPass::~ZipPass() {
    entryPass_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

// Data this pass decodes itself: stored or deflated, not encrypted.
bool ZipPass::decodes(const ZipRecord& record) {
    constexpr quint64 huge = quint64(1) << 62;
    return (record.method == stored || record.method == deflated) && !(record.flags & encryptionBits) &&
           record.packed < huge && record.size < huge;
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
// here; damage in an entry is that entry's.
int ZipPass::lookAtRecords() {
    records_.setNameCrcs(true);
    if (!records_.open(fd_))
        return records_.damaged() ? readerror::DiskStructure
               : records_.cut()   ? readerror::BufferBoundary
                                  : readerror::UnsupportedType;
    ZipRecord record;
    quint64 count = 0;
    qint64 previous = -1;
    bool inOrder = true;
    while (records_.next(&record)) {
        // The listing's idea of a folder and the read's must be one.
        if (S_ISDIR(modeOf(record)) != record.entry.isDirectory())
            return leaveToLibarchive();
        inOrder = inOrder && record.localOffset > previous;
        previous = record.localOffset;
        ++count;
    }
    if (!records_.atEnd() || count > records_.count() || count > quint64(std::numeric_limits<qint32>::max()))
        return leaveToLibarchive();
    // Fewer records than the end record counts: the entries there are read, and the read
    // then ends as damaged.
    fewerRecords_ = count < records_.count();
    return inOrder || orderRecords() ? 0 : leaveToLibarchive();
}

// libarchive's reads check no entries for sharing bytes: what is left to them is first
// checked to lie apart, as far as the directory tells.
int ZipPass::leaveToLibarchive() {
    records_.apart();
    return records_.damaged() ? readerror::DiskStructure : readerror::UnsupportedType;
}

// The records in the order of their local headers, as the listing and libarchive take
// them: the directory is held whole, and each record found again by its place.
bool ZipPass::orderRecords() {
    records_.holdWhole();
    ZipRecord record;
    while (records_.next(&record))
        order_.emplace_back(record.localOffset, record.recordAt);
    std::stable_sort(order_.begin(), order_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return records_.atEnd();
}

bool ZipPass::nextRecord(ZipRecord* record) {
    if (order_.empty())
        return records_.next(record);
    return ordered_ < order_.size() && records_.seek(order_[ordered_++].second) && records_.next(record);
}

bool ZipPass::recordsEnded() const {
    return order_.empty() ? records_.atEnd() : ordered_ == order_.size();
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
    entryPass_.reset();
    if (fatal_)
        return -error_;
    if (atEnd_)
        return 0;
    if (!takeRecord())
        return fatal_ ? -error_ : 0;
    ++index_;
    describe(current_, entry);
    startEntry();
    return fatal_ ? -error_ : 1;
}

// Moves the record read ahead into current_ and reads the next one ahead; false at the
// end, or with the read failed for good where the directory no longer reads as it did.
bool ZipPass::takeRecord() {
    if (index_ < 0)
        hasAhead_ = nextRecord(&ahead_);
    if (!hasAhead_) {
        atEnd_ = true;
        if (!recordsEnded() || fewerRecords_) {
            fatal_ = true;
            error_ = readerror::DiskStructure;
        }
        return false;
    }
    std::swap(current_, ahead_);
    hasAhead_ = nextRecord(&ahead_);
    return true;
}

// Makes the current entry's data ready to be read, here or by libarchive; or fails it,
// where its local header is not its record's or its bytes are another entry's.
void ZipPass::startEntry() {
    resetData();
    qint64 dataStart = 0;
    if (const int code = checkLocalHeader(current_, &dataStart)) {
        fail(code, code != readerror::DiskStructure);
        return;
    }
    if (overlaps(dataStart)) {
        fail(readerror::DiskStructure, false);
        return;
    }
    // libarchive's pass is made when the data is first read, so an entry passed over costs
    // nothing; a link's at once, its target coming with libarchive's header.
    if (decodes(current_))
        startData(current_, dataStart);
    else if (S_ISLNK(modeOf(current_)))
        startEntryPass(current_);
    else
        entryPassDue_ = true;
    inputAt_ = std::max(inputAt_, dataStart);
}

// Whether the record's local header is its own: its signature, method, encryption and
// name, and (unless they follow the data) its CRC and sizes; and whether its data ends
// before the directory. 0 and where the data starts, readerror::DiskStructure, or the
// code of a read that failed.
int ZipPass::checkLocalHeader(const ZipRecord& record, qint64* dataStart) {
    const char* header = nullptr;
    const qint64 got = bytesAt(record.localOffset, localHeaderSize, &header, true);
    if (got < 0)
        return error_;
    if (got != localHeaderSize || littleEndianAt(header, 4) != localSignature)
        return readerror::DiskStructure;
    const quint16 flags = quint16(littleEndianAt(header + 6, 2));
    const quint64 crc = littleEndianAt(header + 14, 4), packed = littleEndianAt(header + 18, 4),
                  size = littleEndianAt(header + 22, 4);
    const qint64 nameLength = qint64(littleEndianAt(header + 26, 2));
    const qint64 rest = nameLength + qint64(littleEndianAt(header + 28, 2));
    if (littleEndianAt(header + 8, 2) != record.method ||
        (flags & encryptionBits) != (record.flags & encryptionBits) || nameLength != record.nameLength)
        return readerror::DiskStructure;
    const char* name = nullptr;
    const qint64 gotRest = bytesAt(record.localOffset + localHeaderSize, rest, &name, true);
    if (gotRest < 0)
        return error_;
    if (gotRest != rest || crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(name),
                                           quint64(nameLength)) != record.nameCrc)
        return readerror::DiskStructure;
    quint64 localPacked = 0, localSize = 0;
    if (!(flags & descriptorBit) &&
        (!localSizes(packed, size, QByteArrayView(name + nameLength, rest - nameLength), &localPacked,
                     &localSize) ||
         crc != record.crc || localPacked != record.packed || localSize != record.size))
        return readerror::DiskStructure;
    *dataStart = record.localOffset + localHeaderSize + rest;
    qint64 dataEnd = 0;
    return checkedAdd(*dataStart, qint64(record.packed), &dataEnd) && dataEnd <= records_.offset()
               ? 0
               : int(readerror::DiskStructure);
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

void ZipPass::resetData() {
    entryPassDue_ = false;
    inputLeft_ = 0;
    produced_ = 0;
    crc_ = 0;
    dataEnd_ = dataFailed_ = checksumFailed_ = inflateDone_ = false;
    error_ = 0;
}

void ZipPass::startData(const ZipRecord& record, qint64 dataStart) {
    method_ = record.method;
    expectedCrc_ = record.crc;
    expectedSize_ = record.size;
    inputAt_ = dataStart;
    inputLeft_ = record.packed;
    if (method_ == deflated) {
        if (!inflater_)
            inflater_ = std::make_unique<inflate_state>();
        isal_inflate_init(inflater_.get());
        inflater_->crc_flag = ISAL_DEFLATE;
    } else if (inputLeft_ == 0) {
        finish();
    }
}

// Data only libarchive decodes is read by libarchive from a zip of this entry alone: its
// local header and data as they lie in the file (with a data descriptor, up to the next
// local header), then its own record and an end record. libarchive sees no other entry,
// so a damaged one before it stops nothing.
void ZipPass::startEntryPass(const ZipRecord& record) {
    if (!makeImage(record)) {
        fail(readerror::Unknown, true);
        return;
    }
    entryPass_ = std::make_unique<LibarchivePass>(path_, false, QString(), passwords_);
    entryPass_->setStopSource(stop_);
    entryPass_->setZipImage(
        [this](qint64 offset, char* out, qint64 max) { return imageBytes(offset, out, max); },
        image_.length + image_.tail.size());
    inputAt_ = image_.from + image_.length;
    int code = entryPass_->open();
    EntryDictionary own;
    if (const int step = code ? 1 : entryPass_->next(own); step != 1)
        code = step < 0 ? -step : int(readerror::DiskStructure);
    if (code) {
        entryPass_.reset();
        fail(code, code == readerror::Cancelled);
    }
}

bool ZipPass::makeImage(const ZipRecord& record) {
    const qint64 end =
        hasAhead_ ? std::clamp(ahead_.localOffset, record.localOffset, records_.offset()) : records_.offset();
    QByteArray own(record.recordLength, Qt::Uninitialized);
    if (!readWhole(fd_, own.data(), own.size(), record.recordAt))
        return false;
    toFileStart(own);
    image_.from = record.localOffset;
    image_.length = end - record.localOffset;
    image_.tail = own + endRecords(quint64(image_.length), quint64(own.size()));
    return true;
}

// The bytes of the one-entry zip at `offset`, as a read of a file gives them.
qint64 ZipPass::imageBytes(qint64 offset, char* out, qint64 max) {
    if (offset < image_.length) {
        const qint64 count = std::min(max, image_.length - offset);
        return readWhole(fd_, out, count, image_.from + offset) ? count : -1;
    }
    const qint64 at = offset - image_.length;
    const qint64 count = std::clamp<qint64>(image_.tail.size() - at, 0, max);
    std::memcpy(out, image_.tail.constData() + at, size_t(count));
    return count;
}

// The entry's data is all read: its sizes and its checksum are checked. Packed bytes left
// over (past a deflate stream's end, or a stored entry's size) or a wrong size fail the
// entry; a wrong checksum is told once its data has been handed out.
void ZipPass::finish() {
    dataEnd_ = true;
    const quint64 left = inputLeft_ + (method_ == deflated ? inflater_->avail_in : 0);
    if (produced_ != expectedSize_ || left != 0) {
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

LibarchivePass* ZipPass::entryPass() {
    if (entryPassDue_) {
        entryPassDue_ = false;
        startEntryPass(current_);
    }
    return entryPass_.get();
}

qint64 ZipPass::read(char* buffer, qint64 max) {
    if (LibarchivePass* pass = entryPass())
        return pass->read(buffer, max);
    return take(buffer, nullptr, max);
}

qint64 ZipPass::readView(const char** data, char* scratch, qint64 max) {
    if (LibarchivePass* pass = entryPass())
        return pass->readView(data, scratch, max);
    *data = scratch;
    return take(scratch, data, max);
}

qint64 ZipPass::skipHole(qint64 max) {
    LibarchivePass* pass = entryPass();
    return pass ? pass->skipHole(max) : 0;
}

QString ZipPass::currentLinkTarget() const {
    return entryPass_ ? entryPass_->currentLinkTarget() : QString();
}

int ZipPass::error() const {
    return entryPass_ ? entryPass_->error() : error_;
}

bool ZipPass::checksumFailed() const {
    return entryPass_ ? entryPass_->checksumFailed() : checksumFailed_;
}

qint64 ZipPass::position() const {
    return std::clamp<qint64>(inputAt_, 0, total_);
}

} // namespace platform::reading
