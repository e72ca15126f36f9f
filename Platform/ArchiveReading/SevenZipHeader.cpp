// Reads a 7z archive's header: the signature header (32 bytes at the front), the header
// it points to, and, when that is an encoded header, the packed header it describes. All
// numbers in the header are the format's variable-length numbers (the count of leading
// one bits in the first byte tells how many little-endian bytes follow); fixed-size
// values (CRCs, times, attributes) are little-endian. Anything this reader does not know
// declines the archive, so libarchive reads it as before.

#include "Platform/ArchiveReading/SevenZipHeader.h"
#include "Platform/ArchiveReading/CheckedMath.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/Core/ReadAt.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <lzma.h>
#include <optional>
#include <utility>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

// Property ids of the header.
enum Id : quint64 {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

constexpr char signature[6] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
constexpr qint64 signatureHeaderSize = 32;
constexpr quint64 maxHeaderBytes = quint64(1) << 28;
constexpr quint32 unixExtension = 0x8000;
constexpr quint32 directoryAttribute = 0x10;
constexpr quint32 readOnlyAttribute = 0x01;

// Coder ids libarchive decodes; a block with any other coder is left to it.
const QByteArray copyId("\x00", 1), lzmaId("\x03\x01\x01", 3), lzma2Id("\x21", 1), aesId("\x06\xF1\x07\x01", 4);
const QByteArray knownIds[] = {
    copyId, lzmaId, lzma2Id, QByteArray("\x03\x04\x01", 3) /* PPMd */, QByteArray("\x04\x02\x02", 3) /* BZip2 */,
    QByteArray("\x04\x01\x08", 3) /* Deflate */, QByteArray("\x03\x03\x01\x03", 4) /* x86 */,
    QByteArray("\x03\x03\x01\x1B", 4) /* x86, four streams */, QByteArray("\x03", 1) /* Delta */,
};

// A header's bytes in pages of their own: a large header's names are most of it, and the
// pages of those already made into entries go back to the system while the rest are made
// (see release()), so the header and the entries made from it are not both held whole.
class Block {
public:
    explicit Block(qsizetype size)
        : size_(size) {
        if (size > 0)
            base_ = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    Block(Block&& other) noexcept
        : base_(std::exchange(other.base_, MAP_FAILED))
        , size_(std::exchange(other.size_, 0))
        , released_(other.released_) {}
    Block& operator=(Block&& other) noexcept {
        std::swap(base_, other.base_);
        std::swap(size_, other.size_);
        std::swap(released_, other.released_);
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (base_ != MAP_FAILED)
            ::munmap(base_, size_t(size_));
    }
    // False when no room could be had.
    bool isValid() const { return size_ == 0 || base_ != MAP_FAILED; }
    char* data() { return base_ == MAP_FAILED ? nullptr : static_cast<char*>(base_); }
    qsizetype size() const { return size_; }
    QByteArrayView view() const {
        return base_ == MAP_FAILED ? QByteArrayView() : QByteArrayView(static_cast<const char*>(base_), size_);
    }
    // Gives back the whole pages within [from, upTo), which are never read again (they
    // would read as zeros).
    void release(const char* from, const char* upTo) {
        if (base_ == MAP_FAILED)
            return;
        const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
        const quintptr start = std::max(released_, (reinterpret_cast<quintptr>(from) + page - 1) / page * page);
        const quintptr end = reinterpret_cast<quintptr>(upTo) / page * page;
        if (end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
            released_ = end;
        }
    }

private:
    void* base_ = MAP_FAILED;
    qsizetype size_ = 0;
    quintptr released_ = 0;
};

// Reads the header's values in order. A read past the end makes it fail for good: every
// later read gives 0 (which is kEnd), so loops end and the caller sees ok() false. A
// number no archive can hold (a count its remaining bytes cannot hold, a size past 63
// bits, sizes that do not add up) fails it as damaged().
class Cursor {
public:
    explicit Cursor(QByteArrayView data)
        : data_(data) {}
    bool ok() const { return ok_; }
    bool damaged() const { return damaged_; }
    void fail() {
        ok_ = false;
        at_ = data_.size();
    }
    void damage() {
        damaged_ = true;
        fail();
    }
    qsizetype left() const { return data_.size() - at_; }

    quint8 byte() {
        if (at_ >= data_.size())
            return fail(), 0;
        return quint8(data_[at_++]);
    }
    quint64 number() {
        const quint8 first = byte();
        quint64 value = 0;
        for (int i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
            if (!(first & mask))
                return value + (quint64(first & (mask - 1)) << (8 * i));
            value |= quint64(byte()) << (8 * i);
        }
        return value;
    }
    // A count of items that each take at least `bytesPer` bytes.
    quint64 count(int bytesPer = 1) {
        const quint64 n = number();
        if (n > quint64(left()) / quint64(bytesPer))
            return damage(), 0;
        return n;
    }
    // A size or a position: a number a signed 64-bit value holds.
    quint64 size() {
        const quint64 value = number();
        if (!fitsSize(value))
            damage();
        return value;
    }
    quint64 fixed(int bytes) {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(byte()) << (8 * i);
        return value;
    }
    QByteArrayView take(quint64 size) {
        if (size > quint64(left()))
            return fail(), QByteArrayView();
        const QByteArrayView part = data_.sliced(at_, qsizetype(size));
        at_ += qsizetype(size);
        return part;
    }
    QList<bool> bits(quint64 n) {
        QList<bool> set(qsizetype(n), false);
        quint8 current = 0;
        for (quint64 i = 0; i < n; ++i) {
            if (i % 8 == 0)
                current = byte();
            set[qsizetype(i)] = current & (0x80 >> (i % 8));
        }
        return set;
    }
    // "All defined" as one byte, else a bit per item.
    QList<bool> defined(quint64 n) {
        if (byte())
            return QList<bool>(qsizetype(n), true);
        return bits(n);
    }

private:
    QByteArrayView data_;
    qsizetype at_ = 0;
    bool ok_ = true;
    bool damaged_ = false;
};

struct Coder {
    QByteArray id;
    QByteArray properties;
    quint64 inStreams = 1;
    quint64 outStreams = 1;
};

struct Folder {
    QList<Coder> coders;
    QList<std::pair<quint64, quint64>> bindPairs; // (in stream, out stream)
    quint64 packedStreams = 0;
    QList<quint64> unpackSizes; // per out stream of all coders
    bool hasCrc = false;
    quint32 crc = 0;
    quint64 files = 1; // files with data in this block

    // The size of the out stream no bind pair takes: the block's output.
    quint64 size() const {
        for (qsizetype out = 0; out < unpackSizes.size(); ++out)
            if (std::none_of(bindPairs.cbegin(), bindPairs.cend(), [&](const auto& pair) { return pair.second == quint64(out); }))
                return unpackSizes[out];
        return 0;
    }
    quint64 outStreams() const {
        quint64 total = 0;
        for (const Coder& coder : coders)
            total += coder.outStreams;
        return total;
    }
};

struct Streams {
    quint64 packPosition = 0;
    QList<quint64> packSizes;
    QList<Folder> folders;
    QList<quint64> fileSizes; // per file with data, in block order
};

void readDigests(Cursor& in, quint64 n, QList<Folder>* folders = nullptr) {
    if (n > quint64(in.left()) * 8)
        return in.fail();
    const QList<bool> present = in.defined(n);
    for (quint64 i = 0; i < n && in.ok(); ++i) {
        if (!present[qsizetype(i)])
            continue;
        const quint32 crc = quint32(in.fixed(4));
        if (folders) {
            (*folders)[qsizetype(i)].hasCrc = true;
            (*folders)[qsizetype(i)].crc = crc;
        }
    }
}

void readPackInfo(Cursor& in, Streams& streams) {
    streams.packPosition = in.size();
    const quint64 n = in.count();
    for (quint64 id = in.number(); id != kEnd && in.ok(); id = in.number()) {
        if (id == kSize)
            for (quint64 i = 0; i < n; ++i)
                streams.packSizes.append(in.size());
        else if (id == kCrc)
            readDigests(in, n);
        else
            in.fail();
    }
    if (quint64(streams.packSizes.size()) != n)
        in.fail();
}

void readCoder(Cursor& in, Folder& folder) {
    Coder coder;
    const quint8 flags = in.byte();
    if (flags & 0x80) // alternative methods: never written
        return in.fail();
    coder.id = in.take(flags & 0x0F).toByteArray();
    if (flags & 0x10) {
        coder.inStreams = in.number();
        coder.outStreams = in.number();
        if (coder.inStreams > 32 || coder.outStreams != 1)
            return in.fail();
    }
    if (flags & 0x20)
        coder.properties = in.take(in.number()).toByteArray();
    folder.coders.append(coder);
}

Folder readFolder(Cursor& in) {
    Folder folder;
    const quint64 coders = in.count();
    if (coders == 0 || coders > 32)
        return in.fail(), folder;
    quint64 inStreams = 0;
    for (quint64 i = 0; i < coders && in.ok(); ++i) {
        readCoder(in, folder);
        inStreams += in.ok() ? folder.coders.last().inStreams : 0;
    }
    const quint64 bindPairs = folder.outStreams() - 1;
    for (quint64 i = 0; i < bindPairs && in.ok(); ++i) {
        const quint64 input = in.number();
        folder.bindPairs.append({input, in.number()});
    }
    if (inStreams <= bindPairs)
        return in.fail(), folder;
    folder.packedStreams = inStreams - bindPairs;
    if (folder.packedStreams > 1)
        for (quint64 i = 0; i < folder.packedStreams; ++i)
            in.number(); // which in streams are packed: the order does not matter here
    return folder;
}

void readUnpackInfo(Cursor& in, Streams& streams) {
    if (in.number() != kFolder)
        return in.fail();
    const quint64 n = in.count();
    if (in.byte() != 0) // the folders kept elsewhere: never written
        return in.fail();
    for (quint64 i = 0; i < n && in.ok(); ++i)
        streams.folders.append(readFolder(in));
    if (in.number() != kCodersUnpackSize)
        return in.fail();
    for (Folder& folder : streams.folders)
        for (quint64 i = folder.outStreams(); i > 0 && in.ok(); --i)
            folder.unpackSizes.append(in.size());
    for (quint64 id = in.number(); id != kEnd && in.ok(); id = in.number()) {
        if (id == kCrc)
            readDigests(in, n, &streams.folders);
        else
            in.fail();
    }
}

void readSubStreams(Cursor& in, Streams& streams) {
    quint64 id = in.number();
    if (id == kNumUnpackStream) {
        for (Folder& folder : streams.folders)
            folder.files = in.count();
        id = in.number();
    }
    for (const Folder& folder : streams.folders) {
        if (folder.files == 0)
            continue;
        if (folder.files > 1 && id != kSize)
            return in.fail();
        quint64 sum = 0;
        for (quint64 i = 1; i < folder.files && id == kSize && in.ok(); ++i) {
            streams.fileSizes.append(in.size());
            if (!checkedAdd(sum, streams.fileSizes.last(), &sum))
                return in.damage();
        }
        if (sum > folder.size()) // the block's files hold more than the block
            return in.damage();
        streams.fileSizes.append(folder.size() - sum);
    }
    if (id == kSize)
        id = in.number();
    quint64 unknownCrcs = 0;
    for (const Folder& folder : streams.folders)
        if (!checkedAdd(unknownCrcs, folder.files == 1 && folder.hasCrc ? 0 : folder.files, &unknownCrcs))
            return in.damage();
    for (; id != kEnd && in.ok(); id = in.number()) {
        if (id == kCrc)
            readDigests(in, unknownCrcs);
        else
            in.fail();
    }
}

// The packed streams lie within the file, after the signature header.
void checkPackedStreams(Cursor& in, const Streams& streams, quint64 fileSize) {
    quint64 end = 0;
    bool fits = checkedAdd(quint64(signatureHeaderSize), streams.packPosition, &end);
    for (qsizetype i = 0; fits && i < streams.packSizes.size(); ++i)
        fits = checkedAdd(end, streams.packSizes[i], &end);
    if (!fits || end > fileSize)
        in.damage();
}

Streams readStreams(Cursor& in, quint64 fileSize) {
    Streams streams;
    quint64 id = in.number();
    if (id == kPackInfo) {
        readPackInfo(in, streams);
        id = in.number();
    }
    if (id == kUnpackInfo) {
        readUnpackInfo(in, streams);
        id = in.number();
    }
    if (id == kSubStreamsInfo) {
        readSubStreams(in, streams);
        id = in.number();
    } else {
        for (const Folder& folder : streams.folders)
            streams.fileSizes.append(folder.size());
    }
    if (id != kEnd)
        in.fail();
    quint64 packed = 0;
    for (const Folder& folder : streams.folders)
        if (!checkedAdd(packed, folder.packedStreams, &packed))
            in.damage();
    if (packed != quint64(streams.packSizes.size())) // blocks and packed streams disagree
        in.damage();
    checkPackedStreams(in, streams, fileSize);
    return streams;
}

// The file's bytes at [offset, offset + size), or nothing.
std::optional<Block> readAt(int fd, quint64 offset, quint64 size, quint64 fileSize) {
    if (offset > fileSize || size > fileSize - offset || size > maxHeaderBytes)
        return std::nullopt;
    Block data{qsizetype(size)};
    if (!data.isValid())
        return std::nullopt;
    if (!readFullyAt(fd, data.data(), size_t(data.size()), offset))
        return std::nullopt;
    return data;
}

quint32 crcOf(QByteArrayView data) {
    return lzma_crc32(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size()), 0);
}

// LZMA or LZMA2 as a raw stream of known output size.
std::optional<Block> decodeLzma(QByteArrayView packed, const Coder& coder, quint64 size) {
    lzma_filter filters[2] = {{coder.id == lzmaId ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(coder.properties.constData()),
                               size_t(coder.properties.size())) != LZMA_OK)
        return std::nullopt;
    // No window larger than the output: the header says how large a window to take.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size = quint32(std::max<quint64>(LZMA_DICT_SIZE_MIN, std::min<quint64>(size, options->dict_size)));
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&stream, filters);
    std::free(filters[0].options);
    if (started != LZMA_OK)
        return std::nullopt;
    Block data{qsizetype(size)};
    if (!data.isValid()) {
        lzma_end(&stream);
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
    stream.avail_in = size_t(packed.size());
    stream.next_out = reinterpret_cast<uint8_t*>(data.data());
    stream.avail_out = size_t(data.size());
    lzma_ret status = LZMA_OK;
    while (stream.avail_out > 0 && status == LZMA_OK) {
        const size_t before = stream.avail_in + stream.avail_out;
        status = lzma_code(&stream, LZMA_RUN);
        if (status == LZMA_OK && stream.avail_in + stream.avail_out == before)
            break; // no progress: the input ended early
    }
    lzma_end(&stream);
    if (stream.avail_out != 0 || (status != LZMA_OK && status != LZMA_STREAM_END))
        return std::nullopt;
    return data;
}

// The packed header that an encoded header describes: one block of one coder.
std::optional<Block> decodeHeader(int fd, quint64 fileSize, const Streams& streams) {
    if (streams.folders.size() != 1 || streams.packSizes.size() != 1)
        return std::nullopt;
    const Folder& folder = streams.folders.first();
    if (folder.coders.size() != 1 || folder.size() > maxHeaderBytes)
        return std::nullopt;
    auto packed = readAt(fd, signatureHeaderSize + streams.packPosition, streams.packSizes.first(), fileSize);
    if (!packed)
        return std::nullopt;
    const Coder& coder = folder.coders.first();
    std::optional<Block> data;
    if (coder.id == copyId && packed->size() == qsizetype(folder.size()))
        data = std::move(packed);
    else if (coder.id == lzmaId || coder.id == lzma2Id)
        data = decodeLzma(packed->view(), coder, folder.size());
    packed.reset();
    if (!data || (folder.hasCrc && crcOf(data->view()) != folder.crc))
        return std::nullopt;
    return data;
}

// Values defined for some files: a bit per file, then each defined value in turn.
struct DefinedValues {
    QList<bool> present;
    QByteArrayView values;
};

// The file properties as the header holds them: names, times and attributes are read in
// place, one file after another, as the entries are made.
struct Files {
    quint64 count = 0;
    QList<bool> emptyStream, emptyFile;
    bool hasNames = false;
    QByteArrayView names; // `count` UTF-16LE names, each ended by a zero unit
    DefinedValues times, attributes;
};

// The length in units of the name at the front of `names`, or -1 with no terminating zero.
qsizetype nameUnits(QByteArrayView names) {
    const qsizetype limit = names.size() / 2;
    for (qsizetype units = 0; units < limit; ++units)
        if (names[units * 2] == 0 && names[units * 2 + 1] == 0)
            return units;
    return -1;
}

void readNames(Cursor& in, Files& files) {
    if (in.byte() != 0 || files.hasNames) // names kept elsewhere: never written
        return in.fail();
    const QByteArrayView names = in.take(quint64(in.left()));
    QByteArrayView rest = names;
    for (quint64 i = 0; i < files.count; ++i) {
        const qsizetype units = nameUnits(rest);
        if (units < 0)
            return in.fail();
        rest = rest.sliced((units + 1) * 2);
    }
    files.hasNames = true;
    files.names = names;
}

void readDefinedValues(Cursor& in, quint64 n, int bytes, DefinedValues* defined) {
    defined->present = in.defined(n);
    if (in.byte() != 0)
        return in.fail();
    const quint64 count = quint64(std::count(defined->present.cbegin(), defined->present.cend(), true));
    if (!in.ok() || count > quint64(in.left()) / quint64(bytes))
        return in.fail();
    defined->values = in.take(count * quint64(bytes));
}

void readFileProperty(quint64 id, Cursor& in, Files& files) {
    const auto empties = [&] { return quint64(std::count(files.emptyStream.cbegin(), files.emptyStream.cend(), true)); };
    switch (id) {
    case kEmptyStream: files.emptyStream = in.bits(files.count); break;
    case kEmptyFile: files.emptyFile = in.bits(empties()); break;
    case kAnti: // deletions in an update: left to libarchive
        in.fail();
        break;
    case kName: readNames(in, files); break;
    case kMTime: readDefinedValues(in, files.count, 8, &files.times); break;
    case kWinAttributes: readDefinedValues(in, files.count, 4, &files.attributes); break;
    default: break; // other times, padding: not listed
    }
}

Files readFiles(Cursor& in) {
    Files files;
    files.count = in.count(2); // each has a name of two bytes at least
    for (quint64 id = in.number(); id != kEnd && in.ok(); id = in.number()) {
        Cursor property(in.take(in.number()));
        readFileProperty(id, property, files);
        if (!property.ok())
            in.fail();
    }
    const qsizetype n = qsizetype(files.count);
    if (!files.hasNames && n > 0)
        in.fail();
    files.emptyStream.resize(n, false);
    files.times.present.resize(n, false);
    files.attributes.present.resize(n, false);
    return files;
}

// The names, times and attributes of the files, one file after another.
class FileWalk {
public:
    FileWalk(const Files& files, Block& block)
        : files_(files)
        , block_(block)
        , names_(files.names)
        , times_(files.times.values)
        , attributes_(files.attributes.values) {}

    // The next name as the header holds it. The pages of the names passed are given back.
    QString name() {
        const qsizetype units = std::max<qsizetype>(0, nameUnits(names_));
        QString name(reinterpret_cast<const QChar*>(names_.data()), units); // UTF-16LE
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            for (QChar& unit : name)
                unit = QChar(qFromLittleEndian(unit.unicode()));
        names_ = names_.sliced(std::min(names_.size(), (units + 1) * 2));
        block_.release(files_.names.data(), names_.data());
        return name;
    }
    std::optional<quint64> time(qsizetype i) { return value(files_.times, i, 8, times_); }
    std::optional<quint32> attributes(qsizetype i) {
        const auto value = this->value(files_.attributes, i, 4, attributes_);
        return value ? std::optional<quint32>(quint32(*value)) : std::nullopt;
    }

private:
    static std::optional<quint64> value(const DefinedValues& defined, qsizetype i, int bytes, QByteArrayView& rest) {
        if (!defined.present[i])
            return std::nullopt;
        Cursor in(rest);
        const quint64 value = in.fixed(bytes);
        rest = rest.sliced(bytes);
        return value;
    }

    const Files& files_;
    Block& block_;
    QByteArrayView names_, times_, attributes_;
};

// Windows file time (100 ns since 1601) as seconds and nanoseconds since 1970.
void setTime(EntryDictionary& entry, quint64 fileTime) {
    constexpr qint64 epochDifference = 11644473600LL;
    const qint64 seconds = qint64(fileTime / 10000000) - epochDifference;
    entry.setModification(seconds, qint32(fileTime % 10000000) * 100);
}

// Type and permissions as libarchive gives them: the Unix mode where the archive
// records one, else from the Windows attributes.
void setTypeAndMode(EntryDictionary& entry, bool hasAttributes, quint32 attributes, bool folderByStreams) {
    if (hasAttributes && (attributes & unixExtension)) {
        const quint32 mode = attributes >> 16;
        entry.setDirectory((mode & S_IFMT) == S_IFDIR);
        entry.setLink((mode & S_IFMT) == S_IFLNK);
        entry.setMode(quint16(mode & 07777));
        return;
    }
    const bool folder = folderByStreams || (hasAttributes && (attributes & directoryAttribute));
    entry.setDirectory(folder);
    quint16 mode = folder ? 0777 : 0666;
    if (hasAttributes && (attributes & readOnlyAttribute))
        mode &= ~0222;
    entry.setMode(mode);
}

bool hasLoneSurrogate(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            ++i;
        else if (name[i].isSurrogate())
            return true;
    }
    return false;
}

// The name as the header holds it, with no normal form imposed: a name written on a Mac
// keeps its decomposed accents. The tool keeps a byte that is no UTF-8 as U+EF80+byte;
// such bytes and the UTF-8 of everything else are the name's bytes, read as any entry
// name is (a lone surrogate gives its three bytes, which are no UTF-8 and so escaped).
QString exactName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    const auto append = [&bytes](char32_t code) {
        if (code < 0x80) {
            bytes += char(code);
        } else if (code < 0x800) {
            bytes += char(0xC0 | (code >> 6));
            bytes += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += char(0xE0 | (code >> 12));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        } else {
            bytes += char(0xF0 | (code >> 18));
            bytes += char(0x80 | ((code >> 12) & 0x3F));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (unit >= 0xEF80 && unit <= 0xEFFF)
            bytes += char(unit - 0xEF00);
        else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            append(QChar::surrogateToUcs4(unit, name[++i].unicode()));
        else
            append(unit);
    }
    return decodeEntryName(bytes.constData(), bytes.size());
}

// Whether a name is its own exact name: with no surrogate and no unit the tool keeps for
// a byte, its UTF-8 reads back as the same text. Nearly every name is one, and is taken
// without going through bytes.
bool readsAsItStands(const QString& name) {
    for (const QChar unit : name) {
        const char16_t code = unit.unicode();
        if ((code >= 0xD800 && code <= 0xDFFF) || (code >= 0xEF80 && code <= 0xEFFF))
            return false;
    }
    return true;
}

// Whether every block's coders are ones libarchive decodes; `encrypted` when one is.
bool knownBlocks(const Streams& streams, bool* encrypted) {
    for (const Folder& folder : streams.folders) {
        for (const Coder& coder : folder.coders) {
            if (coder.id == aesId)
                *encrypted = true;
            else if (std::find(std::begin(knownIds), std::end(knownIds), coder.id) == std::end(knownIds))
                return false;
        }
    }
    return true;
}

// The files with data, in order, beside the blocks that hold them.
class BlockWalk {
public:
    explicit BlockWalk(const Streams& streams)
        : streams_(streams) {}

    // The next file with data: its size, and the packed size on a block's first file.
    bool place(EntryDictionary& entry) {
        while (folder_ < streams_.folders.size() && streams_.folders[folder_].files == 0)
            pack_ += qsizetype(streams_.folders[folder_++].packedStreams);
        if (folder_ >= streams_.folders.size() || stream_ >= streams_.fileSizes.size())
            return false;
        const Folder& block = streams_.folders[folder_];
        if (!entry.isDirectory())
            entry.setSize(qint64(streams_.fileSizes[stream_]));
        ++stream_;
        if (inFolder_ == 0) {
            quint64 packed = 0;
            for (quint64 p = 0; p < block.packedStreams; ++p)
                if (!checkedAdd(packed, streams_.packSizes[pack_ + qsizetype(p)], &packed) || !fitsSize(packed))
                    return false;
            entry.setCompressedSize(qint64(packed));
        }
        entry.setSolid(block.files > 1);
        if (++inFolder_ == block.files) {
            inFolder_ = 0;
            pack_ += qsizetype(block.packedStreams);
            ++folder_;
        }
        return true;
    }
    bool atEnd() const { return stream_ == streams_.fileSizes.size(); }

private:
    const Streams& streams_;
    qsizetype folder_ = 0, stream_ = 0, pack_ = 0;
    quint64 inFolder_ = 0;
};

// The entries; Damaged when the files with data and the blocks' streams disagree.
SevenZipHeaderRead makeEntries(const Files& files, const Streams& streams, Block& block, SevenZipHeader* header,
                               bool libarchiveNames) {
    if (!knownBlocks(streams, &header->encrypted))
        return SevenZipHeaderRead::Declined;
    header->entries.reserve(qsizetype(files.count));
    if (libarchiveNames)
        header->libarchiveNames.reserve(qsizetype(files.count));
    BlockWalk blocks(streams);
    FileWalk walk(files, block);
    qsizetype empties = 0;
    for (qsizetype i = 0; i < qsizetype(files.count); ++i) {
        EntryDictionary entry;
        entry.setIndex(qint32(i));
        const QString stored = walk.name();
        const bool asItStands = readsAsItStands(stored);
        entry.setName(asItStands ? stored : exactName(stored));
        if (libarchiveNames) {
            QString composed;
            if (asItStands)
                composed = stored.normalized(QString::NormalizationForm_C);
            else if (!hasLoneSurrogate(stored)) // libarchive gives no name for a lone surrogate
                composed = fromSevenZipName(stored.normalized(QString::NormalizationForm_C));
            header->libarchiveNames.append(composed == entry.name() ? entry.name() : std::move(composed));
        }
        const bool hasData = !files.emptyStream[i];
        const bool emptyFile = !hasData && files.emptyFile.value(empties++);
        const std::optional<quint32> attributes = walk.attributes(i);
        setTypeAndMode(entry, attributes.has_value(), attributes.value_or(0), !hasData && !emptyFile);
        if (const std::optional<quint64> time = walk.time(i))
            setTime(entry, *time);
        if (hasData && !blocks.place(entry))
            return SevenZipHeaderRead::Damaged;
        if (!hasData) {
            entry.setCompressedSize(0);
            if (!entry.isDirectory())
                entry.setSize(0);
        }
        if (isResourceName(entry.name()))
            entry.setResourceData(true);
        header->entries.append(std::move(entry));
    }
    return blocks.atEnd() ? SevenZipHeaderRead::Read : SevenZipHeaderRead::Damaged;
}

// The header proper, after its kHeader id, in `block`.
SevenZipHeaderRead readHeader(Cursor& in, Block& block, quint64 fileSize, SevenZipHeader* header,
                              bool libarchiveNames) {
    quint64 id = in.number();
    if (id == kArchiveProperties) {
        for (quint64 property = in.number(); property != kEnd && in.ok(); property = in.number())
            in.take(in.number());
        id = in.number();
    }
    if (id == kAdditionalStreamsInfo) // data the header keeps elsewhere: never written
        return SevenZipHeaderRead::Declined;
    Streams streams;
    if (id == kMainStreamsInfo) {
        streams = readStreams(in, fileSize);
        id = in.number();
    }
    Files files;
    if (id == kFilesInfo) {
        files = readFiles(in);
        id = in.number();
    }
    if (in.damaged())
        return SevenZipHeaderRead::Damaged;
    if (id != kEnd || !in.ok())
        return SevenZipHeaderRead::Declined;
    return makeEntries(files, streams, block, header, libarchiveNames);
}

// The signature header: where the header lies, checked against its CRC. A header that
// lies past the file's end, where a signature header whose CRC holds puts it, is `cut`
// away: the file was cut short, or lies about its size.
std::optional<Block> readFirstHeader(int fd, quint64 fileSize, bool* isSevenZip, bool* cut) {
    char front[signatureHeaderSize];
    *isSevenZip = fileSize >= quint64(signatureHeaderSize) && ::pread(fd, front, sizeof front, 0) == sizeof front &&
                  std::memcmp(front, signature, sizeof signature) == 0;
    if (!*isSevenZip || front[6] != 0)
        return std::nullopt;
    Cursor in(QByteArrayView(front + 8, signatureHeaderSize - 8));
    const quint32 crc = quint32(in.fixed(4));
    if (crc != crcOf(QByteArrayView(front + 12, signatureHeaderSize - 12)))
        return std::nullopt;
    const quint64 offset = in.fixed(8), size = in.fixed(8);
    const quint32 headerCrc = quint32(in.fixed(4));
    quint64 start = 0;
    *cut = !checkedAdd(quint64(signatureHeaderSize), offset, &start) || !withinFile(start, size, fileSize);
    if (size == 0 || *cut)
        return std::nullopt;
    auto data = readAt(fd, signatureHeaderSize + offset, size, fileSize);
    if (!data || crcOf(data->view()) != headerCrc)
        return std::nullopt;
    return data;
}

SevenZipHeaderRead readFile(int fd, SevenZipHeader* header, bool libarchiveNames) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return SevenZipHeaderRead::NotSevenZip;
    const quint64 fileSize = quint64(info.st_size);
    bool isSevenZip = false;
    bool cut = false;
    std::optional<Block> data = readFirstHeader(fd, fileSize, &isSevenZip, &cut);
    if (!isSevenZip)
        return SevenZipHeaderRead::NotSevenZip;
    if (cut)
        return SevenZipHeaderRead::Cut;
    for (int depth = 0; data && depth < 4; ++depth) {
        Cursor in(data->view());
        const quint64 id = in.number();
        if (id == kHeader)
            return readHeader(in, *data, fileSize, header, libarchiveNames);
        if (id != kEncodedHeader)
            break;
        const Streams streams = readStreams(in, fileSize);
        if (in.damaged())
            return SevenZipHeaderRead::Damaged;
        data = in.ok() ? decodeHeader(fd, fileSize, streams) : std::nullopt;
    }
    return SevenZipHeaderRead::Declined;
}

} // namespace

SevenZipHeaderRead readSevenZipHeader(const QString& path, SevenZipHeader* header, bool libarchiveNames) {
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return SevenZipHeaderRead::NotSevenZip;
    SevenZipHeader read;
    const SevenZipHeaderRead outcome = readFile(fd, &read, libarchiveNames);
    ::close(fd);
    if (outcome == SevenZipHeaderRead::Read)
        *header = std::move(read);
    return outcome;
}

} // namespace platform::reading
