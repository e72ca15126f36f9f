#include "Platform/ArchiveReading/ZipDirectory.h"

#include "Platform/ArchiveReading/EntryNames.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 end64Signature = 0x06064b50;
constexpr quint32 locatorSignature = 0x07064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr qint64 maxDirectory = qint64(1) << 31;

// The directory, mapped rather than copied: on a large zip, faulting in fresh memory
// page by page costs more than the parsing.
struct Mapping {
    const char* data = nullptr;
    void* base = MAP_FAILED;
    size_t length = 0;
    Mapping(int fd, qint64 offset, qint64 size) {
        if (size <= 0)
            return;
        const qint64 page = sysconf(_SC_PAGESIZE);
        const qint64 start = offset - offset % page;
        length = size_t(size + (offset - start));
        base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, start);
        if (base != MAP_FAILED)
            data = static_cast<const char*>(base) + (offset - start);
    }
    ~Mapping() {
        if (base != MAP_FAILED)
            munmap(base, length);
    }
    // Gives the pages wholly before `upTo` back to the system: a directory is read once,
    // front to back, and its pages would otherwise stay resident beside the entries made
    // from them. (They read again from the file if touched.)
    void release(const char* upTo) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t done = size_t(upTo - static_cast<const char*>(base)) / page * page;
        if (base != MAP_FAILED && done > released) {
            madvise(static_cast<char*>(base) + released, done - released, MADV_DONTNEED);
            released = done;
        }
    }
    size_t released = 0;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

struct Directory {
    qint64 offset = 0;
    qint64 size = 0;
    quint64 count = 0;
};

bool readAt(QFile& file, qint64 offset, qint64 size, QByteArray* out) {
    if (offset < 0 || size < 0 || !file.seek(offset))
        return false;
    *out = file.read(size);
    return out->size() == size;
}

bool findZip64(QFile& file, qint64 endAt, Directory* dir) {
    QByteArray locator, record;
    if (!readAt(file, endAt - 20, 20, &locator) || littleEndianAt(locator.constData(), 4) != locatorSignature)
        return false;
    if (!readAt(file, qint64(littleEndianAt(locator.constData() + 8, 8)), 56, &record) ||
        littleEndianAt(record.constData(), 4) != end64Signature ||
        littleEndianAt(record.constData() + 16, 4) != 0)
        return false;
    dir->count = littleEndianAt(record.constData() + 32, 8);
    dir->size = qint64(littleEndianAt(record.constData() + 40, 8));
    dir->offset = qint64(littleEndianAt(record.constData() + 48, 8));
    return true;
}

bool findDirectory(QFile& file, Directory* dir) {
    const qint64 size = file.size();
    const qint64 tail = qMin<qint64>(size, 65536 + 22);
    QByteArray end;
    if (!readAt(file, size - tail, tail, &end))
        return false;
    for (qsizetype at = end.size() - 22; at >= 0; --at) {
        const char* p = end.constData() + at;
        if (littleEndianAt(p, 4) != endSignature)
            continue;
        if (littleEndianAt(p + 4, 2) != 0 || littleEndianAt(p + 6, 2) != 0)
            return false; // multi-disk
        dir->count = littleEndianAt(p + 10, 2);
        dir->size = qint64(littleEndianAt(p + 12, 4));
        dir->offset = qint64(littleEndianAt(p + 16, 4));
        if (dir->count == 0xFFFF || dir->size == 0xFFFFFFFF || dir->offset == 0xFFFFFFFF)
            return findZip64(file, size - tail + at, dir);
        return true;
    }
    return false;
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

bool readRecord(const char*& p, const char* end, EntryDictionary& entry, qint64* localOffset,
                ZipRecord* fields = nullptr) {
    if (end - p < 46 || littleEndianAt(p, 4) != entrySignature)
        return false;
    const quint16 madeBy = quint16(littleEndianAt(p + 4, 2));
    const quint16 flags = quint16(littleEndianAt(p + 8, 2));
    const quint16 method = quint16(littleEndianAt(p + 10, 2));
    Sizes sizes{littleEndianAt(p + 24, 4), littleEndianAt(p + 20, 4), littleEndianAt(p + 42, 4),
                quint32(littleEndianAt(p + 12, 4))};
    const qsizetype nameLength = qsizetype(littleEndianAt(p + 28, 2));
    const qsizetype extraLength = qsizetype(littleEndianAt(p + 30, 2));
    const qsizetype commentLength = qsizetype(littleEndianAt(p + 32, 2));
    const quint32 external = quint32(littleEndianAt(p + 38, 4));
    if (end - p < 46 + nameLength + extraLength + commentLength || (flags & (1 << 13)))
        return false; // bit 13: a masked (encrypted) directory is not ours to read
    if (!readExtra(p + 46 + nameLength, extraLength, sizes, entry))
        return false;
    const char* name = p + 46;
    const quint32 mode = (madeBy >> 8) == 3 ? external >> 16 : 0;
    const QString text = zipEntryName(QByteArrayView(name, nameLength), flags & (1 << 11),
                                      quint8(madeBy >> 8), sizes.unicodePath);
    const bool directory = text.endsWith(u'/') || S_ISDIR(mode) || (mode == 0 && (external & 0x10));
    entry.setName(text);
    entry.setDirectory(directory);
    entry.setLink(S_ISLNK(mode));
    entry.setMode(quint16(mode & 07777));
    if (!directory)
        entry.setSize(qint64(sizes.size));
    entry.setCompressedSize(qint64(sizes.packed));
    entry.setEncrypted((flags & 1) || method == 99);
    if (isResourceName(entry.name()))
        entry.setResourceData(true);
    *localOffset = qint64(sizes.offset);
    if (fields) {
        fields->method = method;
        fields->flags = flags;
        fields->madeBy = madeBy;
        fields->external = external;
        fields->crc = quint32(littleEndianAt(p + 16, 4));
        fields->packed = sizes.packed;
        fields->size = sizes.size;
        fields->localOffset = qint64(sizes.offset);
        fields->slashed = text.endsWith(u'/');
    }
    p += 46 + nameLength + extraLength + commentLength;
    return true;
}

// The local header offsets of the records in `directory`, in their order.
bool offsetsOf(QByteArrayView directory, std::vector<qint64>* offsets) {
    const char* p = directory.data();
    const char* end = p + directory.size();
    while (p < end) {
        EntryDictionary scratch;
        qint64 offset = 0;
        if (!readRecord(p, end, scratch, &offset))
            return false;
        offsets->push_back(offset);
    }
    return true;
}

// Puts the entries in the order of their local headers. False when two records share a
// local header: a forward read meets it once, and the indexes would no longer agree.
bool headerOrder(const std::vector<qint64>& offsets, std::vector<qsizetype>* order);

bool orderByOffset(QList<EntryDictionary>& entries, const std::vector<qint64>& offsets) {
    std::vector<qsizetype> order;
    if (!headerOrder(offsets, &order))
        return false;
    QList<EntryDictionary> sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : order)
        sorted.append(std::move(entries[i]));
    entries.swap(sorted);
    return true;
}

} // namespace

namespace {

// Reads every record of the zip's directory in its stored order, handing each to `take`
// with its local header's offset; `*inOrder` tells whether those offsets only grow. When
// they do not, `*offsets` receives them all. False as listZipDirectory says.
template <typename Take>
bool readDirectory(const QString& path, Take take, bool* inOrder, std::vector<qint64>* offsets) {
    // Opened by its bytes: a name that is not UTF-8 is still this file's name.
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    Directory dir;
    if (!file.isOpen() || !findDirectory(file, &dir) || dir.size > maxDirectory || dir.offset < 0 ||
        dir.offset + dir.size > file.size())
        return false;
    Mapping mapping(file.handle(), dir.offset, dir.size);
    if (dir.size && !mapping.data)
        return false;
    const QByteArray bytes = QByteArray::fromRawData(mapping.data, dir.size);
    const qsizetype expected = qsizetype(qMin<quint64>(dir.count, quint64(dir.size / 46)));
    // The records are almost always in the order of their local headers; only when they
    // are not is the directory read again for the offsets to sort them by.
    qint64 previous = -1;
    *inOrder = true;
    quint64 count = 0;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    constexpr qsizetype releaseStep = 1 << 20;
    const char* lastRelease = p;
    while (p < end) {
        EntryDictionary entry;
        qint64 offset = 0;
        if (!readRecord(p, end, entry, &offset))
            return false;
        take(std::move(entry), expected);
        ++count;
        *inOrder = *inOrder && offset > previous;
        previous = offset;
        if (p - lastRelease >= releaseStep) {
            mapping.release(p);
            lastRelease = p;
        }
    }
    if (count != dir.count)
        return false;
    if (!*inOrder) {
        offsets->reserve(size_t(count));
        if (!offsetsOf(QByteArrayView(bytes), offsets) || offsets->size() != size_t(count))
            return false;
    }
    return true;
}

// The order of the local headers (positions in the directory); false when two records
// share one.
bool headerOrder(const std::vector<qint64>& offsets, std::vector<qsizetype>* order) {
    order->resize(offsets.size());
    for (size_t i = 0; i < order->size(); ++i)
        (*order)[i] = qsizetype(i);
    std::stable_sort(order->begin(), order->end(),
                     [&](qsizetype a, qsizetype b) { return offsets[a] < offsets[b]; });
    const auto same = [&](qsizetype a, qsizetype b) { return offsets[a] == offsets[b]; };
    return std::adjacent_find(order->begin(), order->end(), same) == order->end();
}

} // namespace

bool listZipDirectory(const QString& path, QList<EntryDictionary>* entries) {
    QList<EntryDictionary> listed;
    bool inOrder = true;
    std::vector<qint64> offsets;
    const auto take = [&listed](EntryDictionary&& entry, qsizetype expected) {
        if (listed.isEmpty())
            listed.reserve(expected);
        listed.append(std::move(entry));
    };
    if (!readDirectory(path, take, &inOrder, &offsets) || (!inOrder && !orderByOffset(listed, offsets)))
        return false;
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
    std::vector<qint64> offsets;
    const auto take = [&listed](EntryDictionary&& entry, qsizetype) {
        listed.append(entry.name(), entry.isDirectory());
    };
    if (!readDirectory(path, take, &inOrder, &offsets))
        return false;
    if (!inOrder) {
        std::vector<qsizetype> order;
        if (!headerOrder(offsets, &order))
            return false;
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
    QFile file;
    Directory dir;
    std::unique_ptr<Mapping> mapping;
    const char* at = nullptr;
    const char* end = nullptr;
    const char* lastRelease = nullptr;
    bool ended = false;
};

ZipRecords::ZipRecords()
    : d(std::make_unique<Private>()) {}
ZipRecords::~ZipRecords() = default;

bool ZipRecords::open(int fd) {
    if (!d->file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    Directory& dir = d->dir;
    if (!findDirectory(d->file, &dir) || dir.size > maxDirectory || dir.offset < 0 ||
        dir.offset + dir.size > d->file.size())
        return false;
    d->mapping = std::make_unique<Mapping>(d->file.handle(), dir.offset, dir.size);
    if (dir.size && !d->mapping->data)
        return false;
    rewind();
    return true;
}

quint64 ZipRecords::count() const {
    return d->dir.count;
}

qint64 ZipRecords::offset() const {
    return d->dir.offset;
}

void ZipRecords::rewind() {
    d->at = d->lastRelease = d->mapping ? d->mapping->data : nullptr;
    d->end = d->at ? d->at + d->dir.size : nullptr;
    d->ended = d->at == d->end;
    if (d->mapping)
        d->mapping->released = 0;
}

bool ZipRecords::next(ZipRecord* record) {
    if (d->ended || !d->at)
        return false;
    qint64 offset = 0;
    record->entry = EntryDictionary();
    if (!readRecord(d->at, d->end, record->entry, &offset, record))
        return false;
    d->ended = d->at == d->end;
    constexpr qsizetype releaseStep = 1 << 20;
    if (d->at - d->lastRelease >= releaseStep) {
        d->mapping->release(d->at);
        d->lastRelease = d->at;
    }
    return true;
}

bool ZipRecords::atEnd() const {
    return d->ended;
}

} // namespace platform::reading
