#include "Platform/ArchiveReading/ZipDirectory.h"

#include "Platform/ArchiveReading/CheckedMath.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/Core/ReadAt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 end64Signature = 0x06064b50;
constexpr quint32 locatorSignature = 0x07064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr qsizetype recordSize = 46;
constexpr qsizetype localHeaderSize = 30;
constexpr quint64 maxDirectory = quint64(1) << 31;
// Larger than the largest record (its fixed part and three fields of up to 65,535 bytes).
constexpr qsizetype windowCapacity = qsizetype(1) << 20;

struct Directory {
    quint64 offset = 0;
    quint64 size = 0;
    quint64 count = 0;
    quint64 endAt = 0; // where the end record lies
    quint64 shift = 0; // bytes in front of the zip that its offsets do not count
};

// `size` bytes of the file at `offset` into `out`; false when fewer are there.
bool readAt(int fd, quint64 offset, qsizetype size, char* out) {
    return fitsSize(offset) && size >= 0 && readFullyAt(fd, out, size_t(size), offset);
}

quint64 fileSizeOf(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? quint64(info.st_size) : 0;
}

// Where the directory lies, by the zip64 end record the locator before the end record
// points at. `damaged` when a value lies past the file.
bool findZip64(int fd, quint64 fileSize, quint64 endAt, Directory* dir, bool* damaged) {
    char locator[20], record[56];
    if (endAt < 20 || !readAt(fd, endAt - 20, 20, locator) || littleEndianAt(locator, 4) != locatorSignature)
        return false;
    const quint64 recordAt = littleEndianAt(locator + 8, 8);
    if (!withinFile(recordAt, sizeof record, fileSize))
        return !(*damaged = true);
    if (!readAt(fd, recordAt, sizeof record, record) || littleEndianAt(record, 4) != end64Signature ||
        littleEndianAt(record + 16, 4) != 0)
        return false;
    dir->count = littleEndianAt(record + 32, 8);
    dir->size = littleEndianAt(record + 40, 8);
    dir->offset = littleEndianAt(record + 48, 8);
    return true;
}

// The end record, searched from the file's end. A file with none whole (none at all, or
// one whose comment runs past the file) was `cut` short: every zip ends with one.
bool findEnd(int fd, quint64 fileSize, Directory* dir, bool* damaged, bool* cut) {
    const qsizetype tail = qsizetype(qMin<quint64>(fileSize, 65536 + 22));
    QByteArray end(tail, Qt::Uninitialized);
    if (tail < 22) {
        *cut = true;
        return false;
    }
    if (!readAt(fd, fileSize - quint64(tail), tail, end.data()))
        return false;
    *cut = true;
    for (qsizetype at = end.size() - 22; at >= 0; --at) {
        const char* p = end.constData() + at;
        // A signature whose comment would run past the file is not the end record: a cut
        // one, or the signature's bytes inside the comment of an earlier one.
        if (littleEndianAt(p, 4) != endSignature ||
            at + 22 + qsizetype(littleEndianAt(p + 20, 2)) > end.size())
            continue;
        *cut = false;
        if (littleEndianAt(p + 4, 2) != 0 || littleEndianAt(p + 6, 2) != 0)
            return false; // multi-disk
        dir->count = littleEndianAt(p + 10, 2);
        dir->size = littleEndianAt(p + 12, 4);
        dir->offset = littleEndianAt(p + 16, 4);
        dir->endAt = fileSize - quint64(tail) + quint64(at);
        if (dir->count == 0xFFFF || dir->size == 0xFFFFFFFF || dir->offset == 0xFFFFFFFF)
            return findZip64(fd, fileSize, fileSize - quint64(tail) + quint64(at), dir, damaged);
        return true;
    }
    return false;
}

bool recordSignatureAt(int fd, quint64 offset) {
    char signature[4];
    return readAt(fd, offset, 4, signature) && littleEndianAt(signature, 4) == entrySignature;
}

// A zip behind other bytes (a self-extracting program) whose offsets count from the zip's
// own start: no record where the end record says, but one where the directory would
// start if it ended at the end record. Every offset then counts the bytes in front.
void findShift(int fd, Directory* dir) {
    if (dir->size == 0 || dir->endAt == 0 || dir->endAt < dir->size ||
        dir->offset + dir->size >= dir->endAt || recordSignatureAt(fd, dir->offset) ||
        !recordSignatureAt(fd, dir->endAt - dir->size))
        return;
    dir->shift = dir->endAt - dir->size - dir->offset;
    dir->offset += dir->shift;
}

// The directory's place, checked against the file: a directory past the file's end is
// damage. (One of fewer records than the end record counts is read, and found so.)
bool findDirectory(int fd, quint64 fileSize, Directory* dir, bool* damaged, bool* cut) {
    if (!findEnd(fd, fileSize, dir, damaged, cut))
        return false;
    findShift(fd, dir);
    if (!withinFile(dir->offset, dir->size, fileSize))
        return !(*damaged = true);
    return dir->size <= maxDirectory;
}

// The directory through a window of its bytes, read with pread and refilled as the
// records are taken: a file cut short under the reader gives a failed read, where a
// mapping of it would give a signal.
class DirectoryBytes {
public:
    // `whole`: the window holds the whole directory, once read, for records taken in any
    // order.
    void reset(int fd, const Directory& dir, bool whole = false) {
        fd_ = fd;
        start_ = dir.offset;
        size_ = dir.size;
        buffer_.resize(qsizetype(whole ? dir.size : qMin<quint64>(dir.size, windowCapacity)));
        rewind();
    }
    // To `offset` bytes into the directory: within the window, or the window is filled
    // from there when next needed.
    bool moveTo(quint64 offset) {
        const quint64 windowStart = read_ - quint64(filled_);
        if (offset > size_)
            return false;
        if (offset >= windowStart && offset <= read_) {
            at_ = qsizetype(offset - windowStart);
        } else {
            read_ = offset;
            at_ = filled_ = 0;
        }
        return true;
    }
    // Where here() lies in the file.
    quint64 position() const { return start_ + read_ - quint64(filled_ - at_); }
    void rewind() {
        read_ = 0;
        at_ = filled_ = 0;
        failed_ = false;
    }
    // Makes `want` bytes from the current place readable; false when the directory ends
    // first or the file cannot be read (failed()).
    bool need(qsizetype want) {
        if (filled_ - at_ >= want)
            return true;
        if (read_ == size_ || want > buffer_.size())
            return false;
        std::memmove(buffer_.data(), buffer_.constData() + at_, size_t(filled_ - at_));
        filled_ -= at_;
        at_ = 0;
        const qsizetype more = qsizetype(qMin<quint64>(quint64(buffer_.size() - filled_), size_ - read_));
        if (!readAt(fd_, start_ + read_, more, buffer_.data() + filled_))
            return !(failed_ = true);
        filled_ += more;
        read_ += quint64(more);
        return filled_ - at_ >= want;
    }
    const char* here() const { return buffer_.constData() + at_; }
    void skip(qsizetype bytes) { at_ += bytes; }
    bool atEnd() const { return read_ == size_ && at_ == filled_; }
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    quint64 start_ = 0, size_ = 0, read_ = 0;
    QByteArray buffer_;
    qsizetype at_ = 0, filled_ = 0;
    bool failed_ = false;
};

// The next record whole in the window: `*p` at its first byte, `*end` past its last.
bool nextRecordBytes(DirectoryBytes& bytes, const char** p, const char** end) {
    if (!bytes.need(recordSize))
        return false;
    const char* fixed = bytes.here();
    const qsizetype length = recordSize + qsizetype(littleEndianAt(fixed + 28, 2)) +
                             qsizetype(littleEndianAt(fixed + 30, 2)) + qsizetype(littleEndianAt(fixed + 32, 2));
    if (!bytes.need(length))
        return false;
    *p = bytes.here();
    *end = *p + length;
    bytes.skip(length);
    return true;
}

// DOS date and time are local time.
qint64 dosTime(quint32 stamp) {
    struct tm parts = {};
    parts.tm_year = int((stamp >> 25) & 0x7f) + 80;
    parts.tm_mon = int((stamp >> 21) & 0x0f) - 1;
    parts.tm_mday = int((stamp >> 16) & 0x1f);
    parts.tm_hour = int((stamp >> 11) & 0x1f);
    parts.tm_min = int((stamp >> 5) & 0x3f);
    parts.tm_sec = int((stamp << 1) & 0x3e);
    parts.tm_isdst = -1;
    return qint64(mktime(&parts));
}

struct Sizes {
    quint64 size, packed, offset;
    quint32 dosStamp;
    QByteArrayView unicodePath = {};
};

// Reads the extra fields that matter; false for a field that overruns the record.
bool readExtra(const char* p, qsizetype length, Sizes& sizes, EntryDictionary& entry) {
    bool timed = false;
    for (qsizetype at = 0; at + 4 <= length;) {
        const quint16 id = quint16(littleEndianAt(p + at, 2));
        const qsizetype size = qsizetype(littleEndianAt(p + at + 2, 2));
        const char* data = p + at + 4;
        if (at + 4 + size > length)
            return false;
        if (id == 0x0001) { // zip64 sizes, only the ones the fixed fields saturate
            qsizetype pos = 0;
            for (quint64* field : {&sizes.size, &sizes.packed, &sizes.offset})
                if (*field == 0xFFFFFFFF && pos + 8 <= size)
                    *field = littleEndianAt(data + pos, 8), pos += 8;
        } else if (id == 0x5455 && size >= 5 && (data[0] & 1)) { // extended timestamp
            entry.setModification(qint32(littleEndianAt(data + 1, 4)));
            timed = true;
        } else if (id == 0x7075) {
            sizes.unicodePath = QByteArrayView(data, size);
        }
        at += 4 + size;
    }
    if (!timed)
        entry.setModification(dosTime(sizes.dosStamp));
    return true;
}

// Whether the record's numbers are ones the file can hold: its local header and packed
// data within the file, its size within 64 bits.
bool sizesHold(const Sizes& sizes, quint64 fileSize) {
    quint64 dataEnd = 0;
    return fitsSize(sizes.size) && checkedAdd(sizes.offset, quint64(localHeaderSize), &dataEnd) &&
           withinFile(dataEnd, sizes.packed, fileSize);
}

void setFields(ZipRecord* record, const char* p, const Sizes& sizes, bool slashed) {
    record->madeBy = quint16(littleEndianAt(p + 4, 2));
    record->flags = quint16(littleEndianAt(p + 8, 2));
    record->method = quint16(littleEndianAt(p + 10, 2));
    record->crc = quint32(littleEndianAt(p + 16, 4));
    record->external = quint32(littleEndianAt(p + 38, 4));
    record->packed = sizes.packed;
    record->size = sizes.size;
    record->localOffset = qint64(sizes.offset);
    record->slashed = slashed;
}

// The record in [p, end), which lies at `recordAt` in the file of a zip behind `shift`
// bytes, into `record`; false for anything it does not understand, and `*damaged` besides
// when a number in it lies past what the file holds.
bool readRecord(const char* p, const char* end, quint64 recordAt, quint64 fileSize, quint64 shift,
                ZipRecord* record, bool* damaged) {
    if (end - p < recordSize || littleEndianAt(p, 4) != entrySignature)
        return false;
    const quint16 madeBy = quint16(littleEndianAt(p + 4, 2));
    const quint16 flags = quint16(littleEndianAt(p + 8, 2));
    Sizes sizes{littleEndianAt(p + 24, 4), littleEndianAt(p + 20, 4), littleEndianAt(p + 42, 4),
                quint32(littleEndianAt(p + 12, 4))};
    const qsizetype nameLength = qsizetype(littleEndianAt(p + 28, 2));
    const qsizetype extraLength = qsizetype(littleEndianAt(p + 30, 2));
    const quint32 external = quint32(littleEndianAt(p + 38, 4));
    if (end - p < recordSize + nameLength + extraLength || (flags & (1 << 13)))
        return false; // bit 13: a masked (encrypted) directory is not ours to read
    EntryDictionary& entry = record->entry;
    entry = EntryDictionary();
    if (!readExtra(p + recordSize + nameLength, extraLength, sizes, entry))
        return false;
    if (!checkedAdd(sizes.offset, shift, &sizes.offset) || !sizesHold(sizes, fileSize))
        return !(*damaged = true);
    const quint32 mode = (madeBy >> 8) == 3 ? external >> 16 : 0;
    const QString text = zipEntryName(QByteArrayView(p + recordSize, nameLength), flags & (1 << 11),
                                      quint8(madeBy >> 8), sizes.unicodePath);
    const bool directory = text.endsWith(u'/') || S_ISDIR(mode) || (mode == 0 && (external & 0x10));
    entry.setName(text);
    entry.setDirectory(directory);
    entry.setLink(S_ISLNK(mode));
    entry.setMode(quint16(mode & 07777));
    if (!directory)
        entry.setSize(qint64(sizes.size));
    entry.setCompressedSize(qint64(sizes.packed));
    entry.setEncrypted((flags & 1) || littleEndianAt(p + 10, 2) == 99);
    if (isResourceName(entry.name()))
        entry.setResourceData(true);
    setFields(record, p, sizes, text.endsWith(u'/'));
    record->recordAt = qint64(recordAt);
    record->recordLength =
        qint32(recordSize + nameLength + extraLength + qsizetype(littleEndianAt(p + 32, 2)));
    record->nameLength = quint16(nameLength);
    return true;
}

// Puts the entries in the order of their local headers.
void headerOrder(const std::vector<qint64>& offsets, std::vector<qsizetype>* order) {
    order->resize(offsets.size());
    for (size_t i = 0; i < order->size(); ++i)
        (*order)[i] = qsizetype(i);
    std::stable_sort(order->begin(), order->end(),
                     [&](qsizetype a, qsizetype b) { return offsets[a] < offsets[b]; });
}

void orderByOffset(QList<EntryDictionary>& entries, const std::vector<qint64>& offsets) {
    std::vector<qsizetype> order;
    headerOrder(offsets, &order);
    QList<EntryDictionary> sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : order)
        sorted.append(std::move(entries[i]));
    entries.swap(sorted);
}

// Reads every record of the zip's directory in its stored order, handing each to `take`;
// `*inOrder` tells whether their local headers only move forward. When they do not,
// `*offsets` receives them all (the records are then checked to lie apart). False as
// listZipDirectory says.
template <typename Take>
bool readDirectory(const QString& path, Take take, bool* inOrder, std::vector<qint64>* offsets, bool* damaged) {
    // Opened by its bytes: a name that is not UTF-8 is still this file's name.
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ZipRecords records;
    bool read = records.open(fd);
    const qsizetype expected = qsizetype(records.capacity());
    qint64 previous = -1;
    *inOrder = true;
    quint64 count = 0;
    ZipRecord record;
    while (read && records.next(&record)) {
        *inOrder = *inOrder && record.localOffset > previous;
        previous = record.localOffset;
        take(std::move(record.entry), expected);
        ++count;
    }
    // A directory of fewer records than its end record counts is listed, and damaged.
    const bool fewer = read && records.atEnd() && count < records.count();
    read = read && records.atEnd() && count <= records.count();
    // The records are almost always in the order of their local headers; only when they
    // are not are they read again, for the offsets to sort them by. Whether entries share
    // bytes is for the reads to judge, entry by entry, in any order.
    if (read && !*inOrder && !records.localOffsets(offsets))
        read = false;
    *damaged = records.damaged() || fewer;
    ::close(fd);
    return read;
}

} // namespace

bool listZipDirectory(const QString& path, QList<EntryDictionary>* entries, bool* damaged) {
    QList<EntryDictionary> listed;
    bool inOrder = true;
    bool broken = false;
    std::vector<qint64> offsets;
    const auto take = [&listed](EntryDictionary&& entry, qsizetype expected) {
        if (listed.isEmpty())
            listed.reserve(expected);
        listed.append(std::move(entry));
    };
    const bool read = readDirectory(path, take, &inOrder, &offsets, &broken);
    if (damaged)
        *damaged = broken;
    if (!read)
        return false;
    if (!inOrder)
        orderByOffset(listed, offsets);
    for (qsizetype i = 0; i < listed.size(); ++i)
        listed[i].setIndex(qint32(i));
    entries->swap(listed);
    return true;
}

void ZipNames::append(QStringView name, bool directory) {
    const bool narrow = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x100; });
    if (narrow) {
        for (QChar c : name)
            text_.append(char(c.unicode()));
    } else {
        text_.append(reinterpret_cast<const char*>(name.utf16()), name.size() * qsizetype(sizeof(char16_t)));
    }
    ends_.push_back(quint64(text_.size()) << 2 | (narrow ? 0 : 2) | (directory ? 1 : 0));
}

QString ZipNames::name(qsizetype index) const {
    const qsizetype start = index ? qsizetype(ends_[size_t(index - 1)] >> 2) : 0;
    const quint64 end = ends_[size_t(index)];
    const char* bytes = text_.constData() + start;
    const qsizetype length = qsizetype(end >> 2) - start;
    if (!(end & 2))
        return QString::fromLatin1(bytes, length);
    QString wide(length / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    std::memcpy(wide.data(), bytes, size_t(length));
    return wide;
}

bool ZipNames::isDirectory(qsizetype index) const {
    return ends_[size_t(index)] & 1;
}

bool listZipNames(const QString& path, ZipNames* names) {
    ZipNames listed;
    bool inOrder = true;
    bool damaged = false;
    std::vector<qint64> offsets;
    const auto take = [&listed](EntryDictionary&& entry, qsizetype) {
        listed.append(entry.name(), entry.isDirectory());
    };
    if (!readDirectory(path, take, &inOrder, &offsets, &damaged))
        return false;
    if (!inOrder) {
        std::vector<qsizetype> order;
        headerOrder(offsets, &order);
        ZipNames sorted;
        sorted.text_.reserve(listed.text_.size());
        sorted.ends_.reserve(listed.ends_.size());
        for (qsizetype i : order)
            sorted.append(listed.name(i), listed.isDirectory(i));
        listed = std::move(sorted);
    }
    listed.text_.squeeze();
    listed.ends_.shrink_to_fit();
    *names = std::move(listed);
    return true;
}

struct ZipRecords::Private {
    int fd = -1;
    quint64 fileSize = 0;
    Directory dir;
    DirectoryBytes bytes;
    bool opened = false;
    bool ended = false;
    bool damaged = false;
    bool cut = false;
    bool nameCrcs = false;
};

ZipRecords::ZipRecords()
    : d(std::make_unique<Private>()) {}
ZipRecords::~ZipRecords() = default;

bool ZipRecords::open(int fd) {
    d->fd = fd;
    d->fileSize = fileSizeOf(fd);
    if (!findDirectory(fd, d->fileSize, &d->dir, &d->damaged, &d->cut))
        return false;
    d->bytes.reset(fd, d->dir);
    d->opened = true;
    rewind();
    return true;
}

quint64 ZipRecords::count() const {
    return d->dir.count;
}

quint64 ZipRecords::capacity() const {
    return std::min(d->dir.count, d->dir.size / recordSize);
}

qint64 ZipRecords::offset() const {
    return qint64(d->dir.offset);
}

void ZipRecords::rewind() {
    d->bytes.rewind();
    d->ended = d->bytes.atEnd();
}

bool ZipRecords::next(ZipRecord* record) {
    if (d->ended || !d->opened)
        return false;
    const char* p = nullptr;
    const char* end = nullptr;
    const quint64 recordAt = d->bytes.position();
    if (!nextRecordBytes(d->bytes, &p, &end)) {
        // A file that no longer holds the directory it had when opened: cut under the read.
        d->damaged = d->damaged || d->bytes.failed();
        return false;
    }
    if (!readRecord(p, end, recordAt, d->fileSize, d->dir.shift, record, &d->damaged))
        return false;
    if (d->nameCrcs)
        record->nameCrc =
            crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(p + recordSize), record->nameLength);
    d->ended = d->bytes.atEnd();
    return true;
}

bool ZipRecords::atEnd() const {
    return d->ended;
}

void ZipRecords::setNameCrcs(bool on) {
    d->nameCrcs = on;
}

void ZipRecords::holdWhole() {
    if (d->opened)
        d->bytes.reset(d->fd, d->dir, true);
    rewind();
}

bool ZipRecords::seek(qint64 recordAt) {
    if (!d->opened || recordAt < qint64(d->dir.offset) || !d->bytes.moveTo(quint64(recordAt) - d->dir.offset))
        return false;
    d->ended = d->bytes.atEnd();
    return true;
}

bool ZipRecords::damaged() const {
    return d->damaged;
}

bool ZipRecords::cut() const {
    return d->cut;
}

// Sorted by their local headers, each entry's fixed header and packed data must end
// before the next header begins. Two records of one header, or one entry's data that
// holds another's header, is the construction of a zip bomb: damage.
bool ZipRecords::localOffsets(std::vector<qint64>* offsets) {
    ZipRecord record;
    rewind();
    while (next(&record))
        offsets->push_back(record.localOffset);
    const bool read = atEnd();
    rewind();
    return read;
}

bool ZipRecords::apart() {
    std::vector<std::pair<quint64, quint64>> spans; // local header, least end of its data
    ZipRecord record;
    rewind();
    while (next(&record))
        spans.push_back(
            {quint64(record.localOffset), quint64(record.localOffset) + localHeaderSize + record.packed});
    const bool read = atEnd();
    rewind();
    if (!read)
        return false;
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i - 1].second > spans[i].first)
            return !(d->damaged = true);
    return true;
}

} // namespace platform::reading
