/*
 * Builds archives in memory that unpack to gigabytes, then inspects what readers and extractions
 * leave on disk. The makers compress or run-length code one entry's content and repeat it behind a
 * fresh header for each entry, so the bytes stay few while the unpacked size grows. Headers,
 * offsets and checksums are laid out by hand and have to agree with the data they describe. Each
 * maker ends in a helper that writes the file and returns its path, entry count and entry size,
 * which the later checks compare with the archive's folder. Those checks expect that folder to
 * hold nothing but the archive and its entries.
 */
#include "tests/shell/LargeArchives.h"

#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <gtest/gtest.h>

namespace largearchive {
namespace {

// Fills a 512-byte ustar header. Numbers are octal text, and the zero fill supplies the
// terminators that the fields need. `put` checks no bounds, so a name has to stay within its 100
// bytes.
QByteArray tarHeader(const QByteArray& name, qint64 size) {
    QByteArray header(512, '\0');
    const auto put = [&](int at, const QByteArray& field) {
        std::memcpy(header.data() + at, field.constData(), size_t(field.size()));
    };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    // Eleven octal digits, padded on the left: 256 MiB is 2^28, so the field reads "02000000000".
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14000000000");
    // The checksum is defined over the header with its own field read as eight spaces, so they
    // must be in place before the summing. Six digits and a zero byte then replace the first
    // seven, and the last space stays.
    put(148, "        ");
    header[156] = '0';
    put(257, "ustar");
    put(263, "00");
    unsigned sum = 0;
    for (const char byte : std::as_const(header))
        sum += static_cast<unsigned char>(byte);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0'));
    header[154] = '\0';
    return header;
}

// zstd: a block header, then a stored block of `data`, or a run of `size` times `byte`.
void appendBlockHeader(QByteArray& bytes, bool last, int type, qint64 size) {
    // Bit 0 marks the last block, bits 1 and 2 hold the type and the rest the size, in three
    // bytes, low byte first. A full run that is not the last gives 131072 << 3 | 1 << 1 =
    // 0x100002, written as 02 00 10.
    const quint32 header = quint32(last) | quint32(type) << 1 | quint32(size) << 3;
    for (int shift = 0; shift < 24; shift += 8)
        bytes.append(char((header >> shift) & 0xff));
}

// The format allows no block larger than this, nor larger than the frame's window, which
// makeTarZst sets to the same size.
constexpr qint64 maxZstdBlock = 128 * 1024;

// Never marks the last block, so a run has to end the frame. `data` must fit in one block, as a
// 512-byte tar header does.
void appendStored(QByteArray& bytes, const QByteArray& data) {
    appendBlockHeader(bytes, false, 0, data.size());
    bytes.append(data);
}

// Four bytes stand for up to 128 KiB, so an entry of 256 MiB takes 2048 blocks, or 8 KiB. Only the
// final block can carry the end mark, and a `size` of 0 would write no block at all.
void appendRun(QByteArray& bytes, qint64 size, char byte, bool endsFrame) {
    for (qint64 left = size; left > 0; left -= maxZstdBlock) {
        appendBlockHeader(bytes, endsFrame && left <= maxZstdBlock, 1, qMin(left, maxZstdBlock));
        bytes.append(byte);
    }
}

// One bzip2 stream of `data`, by libarchive's writer, unpadded.
QByteArray bzip2(const QByteArray& data) {
    // The writer cannot grow this buffer: output beyond 1 MiB makes it fail. That suffices here
    // because the input is a tar header or one byte repeated.
    QByteArray out(1 << 20, Qt::Uninitialized);
    size_t used = 0;
    archive* writer = archive_write_new();
    // The raw format stores the entry's data alone, so the name set below does not reach the
    // output.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_bzip2(writer);
    // Without this the last block would be filled up with zeros, which would land between the
    // joined streams of the tar.bz2 and count as packed data in the zip.
    archive_write_set_bytes_in_last_block(writer, 1);
    bool ok = archive_write_open_memory(writer, out.data(), size_t(out.size()), &used) == ARCHIVE_OK;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, data.size());
    ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK &&
         archive_write_data(writer, data.constData(), size_t(data.size())) == data.size() &&
         archive_write_close(writer) == ARCHIVE_OK;
    EXPECT_TRUE(ok) << archive_error_string(writer);
    archive_entry_free(entry);
    archive_write_free(writer);
    out.truncate(qsizetype(used));
    return out;
}

// Appends the low `bytes` bytes of `value`, lowest first, and drops the rest: 0x04034b50 in 4
// bytes becomes 50 4b 03 04.
void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The fields a zip's local header and directory record share, from "needed version" on.
QByteArray zipFields(quint32 crc, qint64 packed, qint64 size, const QByteArray& name) {
    QByteArray out;
    put(out, 46, 2); // version needed: bzip2
    put(out, 0, 2);  // flags
    put(out, 12, 2); // method: bzip2
    put(out, 0, 2);  // time
    put(out, 0x5821, 2);
    put(out, crc, 4);
    put(out, quint64(packed), 4);
    put(out, quint64(size), 4);
    put(out, quint64(name.size()), 2);
    put(out, 0, 2); // extra
    return out;
}

Archive written(const QString& path, const QByteArray& bytes, int count, qint64 entrySize) {
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return {path, count, entrySize};
}

} // namespace

// expectOnlyWholeEntries looks for this same prefix and suffix, so the two have to change
// together.
QString entryName(int index) {
    return QStringLiteral("part-%1.bin").arg(index, 3, 10, QChar('0'));
}

Archive makeTarZst(const QString& folder) {
    constexpr int count = 24;
    // A multiple of 512, as in makeTarBz2: tar pads contents to full 512-byte blocks, and no
    // padding is written here.
    constexpr qint64 entrySize = qint64(256) << 20;
    QDir().mkpath(folder);
    // The length is passed because the literal contains a zero byte, where it would otherwise end.
    // The window byte 0x38 has exponent 7, giving 2^(10+7) = 131072 bytes.
    QByteArray bytes("\x28\xb5\x2f\xfd\x00\x38", 6); // magic, no size, a 128 KiB window
    for (int index = 0; index < count; ++index) {
        appendStored(bytes, tarHeader(entryName(index).toLatin1(), entrySize));
        appendRun(bytes, entrySize, 'x', false);
    }
    // Two zero blocks of 512 bytes close the tar, and this run also carries the mark that ends the
    // zstd frame.
    appendRun(bytes, 1024, '\0', true); // the tar's end
    return written(folder + QStringLiteral("/large.tar.zst"), bytes, count, entrySize);
}

Archive makeTarBz2(const QString& folder) {
    constexpr int count = 96;
    constexpr qint64 entrySize = qint64(64) << 20;
    QDir().mkpath(folder);
    // Compressed once and reused for each entry; only the short header streams differ.
    const QByteArray data = bzip2(QByteArray(entrySize, 'x'));
    QByteArray bytes;
    for (int index = 0; index < count; ++index)
        bytes += bzip2(tarHeader(entryName(index).toLatin1(), entrySize)) + data;
    bytes += bzip2(QByteArray(1024, '\0')); // the tar's end
    return written(folder + QStringLiteral("/large.tar.bz2"), bytes, count, entrySize);
}

Archive makeBzip2Zip(const QString& folder) {
    constexpr int count = 256;
    constexpr qint64 entrySize = qint64(64) << 20;
    QDir().mkpath(folder);
    const QByteArray content(entrySize, 'x');
    const QByteArray data = bzip2(content);
    const quint32 crc = platform::reading::crc32(0, content.constData(), content.size());
    QByteArray body, directory;
    for (int index = 0; index < count; ++index) {
        const QByteArray name = entryName(index).toLatin1();
        // Taken before the local header is appended, since the directory must point at that
        // header's signature. Each offset is a multiple of 42 + data.size(): 4 signature bytes, 26
        // of fields and a 12-byte name precede the data.
        const quint64 offset = quint64(body.size());
        const QByteArray fields = zipFields(crc, data.size(), entrySize, name);
        put(body, 0x04034b50, 4);
        body += fields + name + data;
        put(directory, 0x02014b50, 4);
        put(directory, (3u << 8) | 46, 2); // made by Unix
        directory += fields;
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        // The upper 16 bits hold the Unix mode, a regular file with 0644, which readers interpret
        // by the "made by Unix" mark above.
        put(directory, quint64(0100644) << 16, 4);
        put(directory, offset, 4);
        directory += name;
    }
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    // The count is written twice, for this disk and for the whole archive. Counts, sizes and
    // offsets all fit the plain fields, so no Zip64 records are needed.
    put(end, count, 2);
    put(end, count, 2);
    put(end, quint64(directory.size()), 4);
    // The directory follows the entries directly, so the length of `body` is its offset.
    put(end, quint64(body.size()), 4);
    put(end, 0, 2);
    return written(folder + QStringLiteral("/large.zip"), body + directory + end, count, entrySize);
}

QStringList readerFolders() {
    QStringList found;
    for (const QString& folder : {readerCacheFolder(), QDir::tempPath()})
        for (const QString& name :
             QDir(folder).entryList({QLatin1String(ZPExtractArchive::readerFolderPrefix) + QLatin1Char('*')},
                                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            found.append(folder + QLatin1Char('/') + name);
    return found;
}

// Counts only files inside a subfolder of a reader folder, not those lying directly in it. A
// folder that vanishes during the walk lists as empty and adds nothing.
qint64 readerFolderBytes() {
    qint64 total = 0;
    for (const QString& folder : readerFolders())
        for (const QFileInfo& item : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            for (const QFileInfo& inner : QDir(item.filePath()).entryInfoList(QDir::Files))
                total += inner.size();
    return total;
}

// Hidden items are listed too, so a leftover part file fails the name check. The checks do not
// stop the loop, and an item that fails one is still counted.
int expectOnlyWholeEntries(const Archive& archive) {
    const QFileInfo archiveFile(archive.path);
    int whole = 0;
    for (const QFileInfo& item : QDir(archiveFile.path())
                                     .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (item.fileName() == archiveFile.fileName())
            continue;
        EXPECT_TRUE(item.fileName().startsWith(QLatin1String("part-")) && item.fileName().endsWith(".bin"))
            << "left behind: " << item.fileName().toStdString();
        EXPECT_EQ(item.size(), archive.entrySize) << item.fileName().toStdString();
        ++whole;
    }
    return whole;
}

// Reads the links in the process's descriptor folder. An unnamed file's link still begins with its
// folder's path but leads to no existing name, and Qt lists such broken links only with
// QDir::System. A process that has ended gives an empty list, hence false.
bool anEntryIsBeingWritten(const Archive& archive, qint64 pid) {
    const QString folder = QFileInfo(archive.path).path();
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& descriptor :
         QDir(descriptors).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString file = descriptor.symLinkTarget();
        // The slash keeps a sibling folder with a longer name from matching, and the archive is
        // left out because the extraction holds it open for reading.
        if (file.startsWith(folder + QLatin1Char('/')) && file != archive.path)
            return true;
    }
    return false;
}

} // namespace largearchive
