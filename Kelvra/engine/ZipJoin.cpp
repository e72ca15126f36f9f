/*
 * Merges finished ZIP files by splicing bytes rather than repacking. For each part the end record
 * is read to find its central directory, the directory's records are collected in memory with
 * their offsets raised by the part's new position, and the bytes before the directory are appended
 * to the output. The collected directory and new end records are written last, when every offset
 * and count is known. Detected errors travel as a thrown Failure, which the two public functions
 * turn into a return value.
 */
#include "Kelvra/engine/ZipJoin.h"
#include "Platform/Core/ReadAt.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipjoin {
namespace {

constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t end64Signature = 0x06064b50;
constexpr uint32_t locator64Signature = 0x07064b50;
constexpr uint64_t max32 = 0xFFFFFFFFu;
constexpr uint16_t zip64FieldId = 0x0001;

// Little-endian, built from the highest byte down: 50 4B 01 02 gives 0x02014b50. The cast to
// uint8_t keeps a byte above 0x7F from sign-extending into the result. The caller must make sure
// that `at + width` lies within `bytes`.
uint64_t readLE(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

void writeLE(std::string& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

std::string encodeLE(uint64_t value, int width) {
    std::string bytes(size_t(width), '\0');
    writeLE(bytes, 0, value, width);
    return bytes;
}

// Closes its descriptor on leaving scope, also when a Failure is thrown. It must not be copied, or
// the same descriptor would be closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Failure {
    QString message;
};

[[noreturn]] void fail(const std::string& path, const char* what) {
    const int code = errno;
    throw Failure{QFile::decodeName(path.c_str()) + ": " + what +
                  (code ? QString(": ") + QString::fromLocal8Bit(std::strerror(code)) : QString())};
}

std::string readAt(int fd, uint64_t offset, size_t length, const std::string& path) {
    std::string bytes(length, '\0');
    if (!platform::readFullyAt(fd, bytes.data(), length, offset))
        fail(path, "cannot be read");
    return bytes;
}

void writeAll(int fd, const std::string& bytes, const std::string& path) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0)
            fail(path, "cannot be written");
        done += size_t(put);
    }
}

// Where a part's central directory lies and what it holds.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
};

// Looks for the end record in the last 22 bytes, its size without a comment. If the offset, size
// or count holds its all-ones mark, the 20-byte locator just before it leads to the ZIP64 end
// record, and all three values are taken from there.
Directory directoryOf(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 22)
        fail(path, "is no ZIP file");
    // The parts come from our own writer: no archive comment, so the end record is last.
    const uint64_t endAt = uint64_t(info.st_size) - 22;
    const std::string end = readAt(fd, endAt, 22, path);
    if (readLE(end, 0, 4) != endSignature)
        fail(path, "has no end of central directory");
    Directory directory{readLE(end, 16, 4), readLE(end, 12, 4), readLE(end, 10, 2)};
    if (directory.offset != max32 && directory.size != max32 && directory.entries != 0xFFFF)
        return directory;
    if (endAt < 20)
        fail(path, "has no ZIP64 locator");
    const std::string locator = readAt(fd, endAt - 20, 20, path);
    if (readLE(locator, 0, 4) != locator64Signature)
        fail(path, "has no ZIP64 locator");
    const std::string end64 = readAt(fd, readLE(locator, 8, 8), 56, path);
    if (readLE(end64, 0, 4) != end64Signature)
        fail(path, "has no ZIP64 end of central directory");
    return {readLE(end64, 48, 8), readLE(end64, 40, 8), readLE(end64, 32, 8)};
}

// The ZIP64 extra field's values in their fixed order; each is present only where the
// record's 32-bit (or, for the disk, 16-bit) field holds its "see ZIP64" mark.
struct Zip64Values {
    std::optional<uint64_t> uncompressed, compressed, offset;
    std::optional<uint32_t> disk;
};

// An absent value takes no bytes: with the offset alone, the data is 8 bytes and the whole field
// 12, counting the 2-byte id and 2-byte length.
std::string encodeZip64(const Zip64Values& values) {
    std::string data;
    for (const std::optional<uint64_t>& value : {values.uncompressed, values.compressed, values.offset})
        if (value)
            data += encodeLE(*value, 8);
    if (values.disk)
        data += encodeLE(*values.disk, 4);
    return encodeLE(zip64FieldId, 2) + encodeLE(data.size(), 2) + data;
}

struct ExtraFields {
    std::string others;  // every field but the ZIP64 one, as it stood
    std::string zip64;   // the ZIP64 field's data, empty when there is none
};

ExtraFields splitExtra(const std::string& extra) {
    ExtraFields fields;
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint16_t id = uint16_t(readLE(extra, at, 2));
        const size_t size = size_t(readLE(extra, at + 2, 2));
        // A field whose stated size runs past the end is cut to what is left; a ZIP64 field cut
        // this way goes to `others`, so its values count as absent.
        const size_t length = std::min(extra.size() - at, 4 + size);
        if (id == zip64FieldId && size + 4 <= length)
            fields.zip64 = extra.substr(at + 4, size);
        else
            fields.others += extra.substr(at, length);
        at += length;
    }
    return fields;
}

Zip64Values zip64ValuesOf(const std::string& record, const std::string& data) {
    Zip64Values values;
    size_t at = 0;
    // Consumes the data in order, so the checks below must keep the sequence uncompressed,
    // compressed, offset, disk: with only the offset marked, its value is the first 8 bytes.
    const auto next = [&](int width) -> std::optional<uint64_t> {
        if (at + size_t(width) > data.size())
            throw Failure{QStringLiteral("a ZIP64 field is too short")};
        const uint64_t value = readLE(data, at, width);
        at += size_t(width);
        return value;
    };
    if (readLE(record, 24, 4) == max32)
        values.uncompressed = next(8);
    if (readLE(record, 20, 4) == max32)
        values.compressed = next(8);
    if (readLE(record, 42, 4) == max32)
        values.offset = next(8);
    if (readLE(record, 34, 2) == 0xFFFF)
        values.disk = uint32_t(*next(4));
    return values;
}

// Adds `shift` to the record's local header offset, taking the old offset from the ZIP64 data when
// the 32-bit field is marked. The new record is longer than the old one if a ZIP64 offset had to
// be added.
std::string moveRecord(const std::string& record, uint64_t shift) {
    if (record.size() < 46 || readLE(record, 0, 4) != centralSignature)
        throw Failure{QStringLiteral("a central directory record is damaged")};
    const size_t nameLength = size_t(readLE(record, 28, 2));
    const size_t extraLength = size_t(readLE(record, 30, 2));
    const std::string extra = record.substr(46 + nameLength, extraLength);
    const ExtraFields fields = splitExtra(extra);
    Zip64Values values = zip64ValuesOf(record, fields.zip64);
    const uint64_t offset = (values.offset ? *values.offset : readLE(record, 42, 4)) + shift;
    std::string moved = record.substr(0, 46 + nameLength);
    // The offset still fits its own field, so the record keeps its length and extra fields.
    // 0xFFFFFFFF itself does not fit, being the mark. An offset of 0xFFFFFFF0 moved by 0x20
    // becomes 0x100000010 and goes to the ZIP64 field below.
    if (offset < max32 && !values.offset) {
        writeLE(moved, 42, offset, 4);
        return moved + extra + record.substr(46 + nameLength + extraLength);
    }
    values.offset = offset;
    writeLE(moved, 42, max32, 4);
    // Readers look for ZIP64 values only in a record that asks for version 4.5 or later.
    if (readLE(moved, 6, 2) < 45)
        writeLE(moved, 6, 45, 2);
    // The sizes and disk number read from the old ZIP64 field are written again with the offset,
    // since this field replaces the old one.
    const std::string newExtra = encodeZip64(values) + fields.others;
    if (newExtra.size() > 0xFFFF)
        throw Failure{QStringLiteral("a central directory record has no room for a ZIP64 offset")};
    writeLE(moved, 30, newExtra.size(), 2);
    return moved + newExtra + record.substr(46 + nameLength + extraLength);
}

// Appends the part's records, moved by `shift`, to `central`; returns how many there were.
uint64_t appendCentral(int fd, const Directory& directory, uint64_t shift, const std::string& path,
                       std::string& central) {
    const std::string bytes = readAt(fd, directory.offset, size_t(directory.size), path);
    uint64_t count = 0;
    for (size_t at = 0; at < bytes.size(); ++count) {
        if (at + 46 > bytes.size() || readLE(bytes, at, 4) != centralSignature)
            fail(path, "has a damaged central directory");
        // A record is 46 fixed bytes plus name, extra field and comment, whose lengths stand at
        // 28, 30 and 32: lengths 5, 0 and 0 make 51.
        const size_t length =
            46 + size_t(readLE(bytes, at + 28, 2)) + size_t(readLE(bytes, at + 30, 2)) + size_t(readLE(bytes, at + 32, 2));
        central += moveRecord(bytes.substr(at, length), shift);
        at += length;
    }
    if (count != directory.entries)
        fail(path, "counts its entries wrongly");
    return count;
}

// Reads from the start of `from` through an explicit offset and writes at the current position of
// `to`, which moves on with each write; so the caller positions `to` once and calls this for part
// after part.
void copyRange(int from, uint64_t length, int to, const std::string& path) {
    loff_t offset = 0;
    while (uint64_t(offset) < length) {
        const ssize_t done = ::copy_file_range(from, &offset, to, nullptr, size_t(length - uint64_t(offset)), 0);
        if (done > 0)
            continue;
        // Only errors that mean the kernel cannot do this copy lead to the plain loop; so does a
        // result of 0 before the end, where a pread that also gives nothing is then the error.
        if (done < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            fail(path, "cannot be copied");
        // A file system that cannot copy in the kernel: copy what is left the plain way.
        std::string buffer(1 << 20, '\0');
        while (uint64_t(offset) < length) {
            const size_t want = size_t(std::min<uint64_t>(buffer.size(), length - uint64_t(offset)));
            const ssize_t got = ::pread(from, buffer.data(), want, offset);
            if (got <= 0)
                fail(path, "cannot be read");
            writeAll(to, buffer.substr(0, size_t(got)), path);
            offset += got;
        }
    }
}

// When a value reaches its limit, the ZIP64 end record and its locator go before the classic
// record, whose field then holds the mark. With 70000 entries the classic count is 65535 and the
// ZIP64 one 70000.
std::string endRecords(uint64_t entries, uint64_t centralOffset, uint64_t centralSize) {
    std::string end;
    const bool needs64 = entries >= 0xFFFF || centralOffset >= max32 || centralSize >= max32;
    if (needs64) {
        const uint64_t end64At = centralOffset + centralSize;
        // 44 is the record's 56 bytes less the signature and this length field itself: 56 - 4 - 8.
        end += encodeLE(end64Signature, 4) + encodeLE(44, 8) + encodeLE(45 | (3 << 8), 2) + encodeLE(45, 2) +
               encodeLE(0, 4) + encodeLE(0, 4) + encodeLE(entries, 8) + encodeLE(entries, 8) +
               encodeLE(centralSize, 8) + encodeLE(centralOffset, 8);
        end += encodeLE(locator64Signature, 4) + encodeLE(0, 4) + encodeLE(end64At, 8) + encodeLE(1, 4);
    }
    const uint64_t shortEntries = std::min<uint64_t>(entries, 0xFFFF);
    end += encodeLE(endSignature, 4) + encodeLE(0, 2) + encodeLE(0, 2) + encodeLE(shortEntries, 2) +
           encodeLE(shortEntries, 2) + encodeLE(std::min(centralSize, max32), 4) +
           encodeLE(std::min(centralOffset, max32), 4) + encodeLE(0, 2);
    return end;
}

void joinParts(const std::vector<std::string>& parts, const std::string& output) {
    if (parts.empty())
        throw Failure{QStringLiteral("nothing to join")};
    // The first part becomes the output: its entries stay where they are.
    if (::rename(parts.front().c_str(), output.c_str()) != 0)
        fail(output, "cannot be made");
    Fd out{::open(output.c_str(), O_RDWR | O_CLOEXEC)};
    if (out.fd < 0)
        fail(output, "cannot be opened");
    std::string central;
    uint64_t entries = 0;
    const Directory first = directoryOf(out.fd, output);
    entries += appendCentral(out.fd, first, 0, output, central);
    // Cuts off the first part's own directory and end record, now that the directory has been read
    // into `central`; the copies below then append at the new end.
    if (::ftruncate(out.fd, off_t(first.offset)) != 0 || ::lseek(out.fd, off_t(first.offset), SEEK_SET) < 0)
        fail(output, "cannot be written");
    uint64_t position = first.offset;
    for (size_t i = 1; i < parts.size(); ++i) {
        Fd part{::open(parts[i].c_str(), O_RDONLY | O_CLOEXEC)};
        if (part.fd < 0)
            fail(parts[i], "cannot be opened");
        const Directory directory = directoryOf(part.fd, parts[i]);
        entries += appendCentral(part.fd, directory, position, parts[i], central);
        copyRange(part.fd, directory.offset, out.fd, parts[i]);
        // Each part starts where the entry bytes before it end: with directories at 1000 and 500
        // in the first two parts, the second moves by 1000 and the third by 1500.
        position += directory.offset;
    }
    writeAll(out.fd, central + endRecords(entries, position, central.size()), output);
}

} // namespace

std::optional<std::string> movedCentralRecord(const std::string& record, unsigned long long shift) {
    try {
        return moveRecord(record, shift);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::optional<QString> join(const std::vector<std::string>& parts, const std::string& output) {
    try {
        joinParts(parts, output);
    } catch (const Failure& failure) {
        return failure.message;
    }
    return std::nullopt;
}

} // namespace zipjoin
