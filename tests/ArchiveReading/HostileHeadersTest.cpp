// Zips and 7z archives whose headers lie: numbers past the file or past 64 bits, entries
// that share their bytes, a damaged entry before sound ones, a file cut short while it is
// read. Each is written byte by byte here, since no writer makes them.
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using namespace platform;

namespace {

constexpr quint64 huge = quint64(1) << 40;

void putLittle(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

quint32 crcOf(const QByteArray& data) {
    return reading::crc32(0, data.constData(), data.size());
}

// One entry of a hand-made zip. Sizes and offsets left at -1 are the real ones; any other
// value is written as it stands, in a zip64 field where it needs one (or where `zip64` asks).
struct ZipPart {
    QByteArray name;
    QByteArray data;          // as stored
    quint16 method = 0;       // 0 stored, 8 deflated
    QByteArray plain = {};    // what packed data unpacks to (for its CRC and size)
    qint64 packed = -1;
    qint64 size = -1;
    qint64 offset = -1;       // where the directory says its local header is
    bool zip64 = false;
    bool inFile = true;       // false: a directory record only, its local header elsewhere
    quint64 wideSize = 0;     // with zip64: a size past 63 bits, written as it stands
};

QByteArray zip64Field(quint64 size, quint64 packed, quint64 offset) {
    QByteArray field;
    putLittle(field, 0x0001, 2);
    putLittle(field, 24, 2);
    putLittle(field, size, 8);
    putLittle(field, packed, 8);
    putLittle(field, offset, 8);
    return field;
}

QByteArray zipOf(const QList<ZipPart>& parts, qint64 countInEnd = -1) {
    QByteArray file, directory;
    for (const ZipPart& part : parts) {
        const QByteArray& plain = part.method == 0 ? part.data : part.plain;
        const quint64 packed = part.packed < 0 ? quint64(part.data.size()) : quint64(part.packed);
        const quint64 size = part.wideSize ? part.wideSize : part.size < 0 ? quint64(plain.size()) : quint64(part.size);
        const quint64 offset = part.offset < 0 ? quint64(file.size()) : quint64(part.offset);
        const bool wide = part.zip64 || packed > 0xFFFFFFF0 || size > 0xFFFFFFF0 || offset > 0xFFFFFFF0;
        const QByteArray extra = wide ? zip64Field(size, packed, offset) : QByteArray();
        QByteArray common;
        putLittle(common, wide ? 45 : 20, 2);
        putLittle(common, 0, 2);
        putLittle(common, part.method, 2);
        putLittle(common, 0x5a210000, 4);
        putLittle(common, crcOf(plain), 4);
        putLittle(common, wide ? 0xFFFFFFFF : packed, 4);
        putLittle(common, wide ? 0xFFFFFFFF : size, 4);
        putLittle(common, quint64(part.name.size()), 2);
        putLittle(common, quint64(extra.size()), 2);
        if (part.inFile) {
            putLittle(file, 0x04034b50, 4);
            file += common + part.name + extra + part.data;
        }
        putLittle(directory, 0x02014b50, 4);
        putLittle(directory, 0x031e, 2); // made on Unix
        directory += common;
        putLittle(directory, 0, 2 + 2 + 2);
        putLittle(directory, 0100644u << 16, 4);
        putLittle(directory, wide ? 0xFFFFFFFF : offset, 4);
        directory += part.name + extra;
    }
    const quint64 count = countInEnd < 0 ? quint64(parts.size()) : quint64(countInEnd);
    QByteArray end;
    putLittle(end, 0x06054b50, 4);
    putLittle(end, 0, 4);
    putLittle(end, count, 2);
    putLittle(end, count, 2);
    putLittle(end, quint64(directory.size()), 4);
    putLittle(end, quint64(file.size()), 4);
    putLittle(end, 0, 2);
    return file + directory + end;
}

// Deflate data of one stored block: a valid stream without a compressor.
QByteArray storedDeflate(const QByteArray& data) {
    QByteArray out(1, char(1));
    putLittle(out, quint64(data.size()), 2);
    putLittle(out, quint64(~data.size() & 0xffff), 2);
    return out + data;
}

// The variable-length numbers of a 7z header: as many leading one bits in the first
// byte as little-endian bytes follow it.
void putNumber(QByteArray& out, quint64 value) {
    int extra = 0;
    while (extra < 8 && value >= (quint64(1) << (7 * (extra + 1))))
        ++extra;
    const quint8 high = extra == 8 ? 0 : quint8(value >> (8 * extra));
    out += char(quint8(0xFF00 >> extra) | high);
    putLittle(out, value, extra);
}

// A 7z of one block stored with the copy coder: `data` packed (as `packedSize` claims),
// and files of the given sizes in it (the last one's size is what the block leaves).
QByteArray sevenZipOf(const QByteArray& data, const QList<quint64>& sizes, quint64 packedSize) {
    QByteArray header;
    const auto put = [&header](quint64 value) { putNumber(header, value); };
    put(0x01); // header
    put(0x04); // main streams
    put(0x06), put(0), put(1), put(0x09), put(packedSize), put(0x00);                  // pack info
    put(0x07), put(0x0B), put(1), put(0), put(1), header += char(0x01), header += char(0x00); // a copy coder
    put(0x0C), put(quint64(data.size())), put(0x00);                                   // unpack size
    put(0x08), put(0x0D), put(quint64(sizes.size() + 1));                              // files in the block
    put(0x09);
    for (quint64 size : sizes)
        put(size);
    put(0x00), put(0x00); // substreams, main streams
    QByteArray names;
    for (qsizetype i = 0; i <= sizes.size(); ++i)
        names += QByteArray("f") + char(0) + char('0' + i) + char(0) + QByteArray(2, '\0');
    put(0x05), put(quint64(sizes.size() + 1));
    put(0x11), put(quint64(names.size() + 1)), put(0);
    header += names;
    put(0x00), put(0x00); // files, header
    QByteArray start;
    putLittle(start, quint64(data.size()), 8);
    putLittle(start, quint64(header.size()), 8);
    putLittle(start, crcOf(header), 4);
    QByteArray front("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    putLittle(front, crcOf(start), 4);
    return front + start + data + header;
}

struct Outcome {
    int made = -1;
    int parsed = -1;
    int ran = -1;
    QStringList written;
    QList<EntryDictionary> entries;
};

// Opens, lists and extracts `archive` whole into a fresh folder.
Outcome extractAll(const QString& archive, const QString& name, ExtractorDelegate* delegate = nullptr) {
    Outcome outcome;
    auto extractor = SimpleExtractor::make(archive, &outcome.made);
    if (!extractor)
        return outcome;
    outcome.made = 0;
    outcome.parsed = extractor->parse();
    outcome.entries = extractor->entries();
    const QString folder = fixtures::freshFolder(name);
    extractor->setDestination(folder);
    extractor->setAlwaysRename(true);
    extractor->setDelegate(delegate);
    outcome.ran = extractor->run();
    outcome.written = fixtures::tree(folder);
    return outcome;
}

} // namespace

// Sizes that wrap past 64 bits, or claim more than the file or the block holds, are
// damage: the archive is not listed at all, where it once listed entries of negative size.
TEST(HostileHeaders, SevenZipSizesAreCheckedWhereRead) {
    const QByteArray data = "abcdefgh";
    const quint64 top = quint64(std::numeric_limits<qint64>::max());
    const struct {
        const char* what;
        QList<quint64> sizes;
        quint64 packed;
        int code;
    } cases[] = {
        {"sound: files of 3, 4 and 1 bytes", {3, 4}, 8, 0},
        {"sizes past 63 bits that wrap to nothing", {quint64(1) << 63, quint64(1) << 63}, 8, readerror::DiskStructure},
        {"sizes whose sum wraps", {top, top, 2}, 8, readerror::DiskStructure},
        {"files holding more than their block", {5, 4}, 8, readerror::DiskStructure},
        {"a packed stream past the file's end", {3, 4}, huge, readerror::DiskStructure},
    };
    const QString folder = fixtures::freshFolder("seven-zip-sizes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = folder + "/sizes.7z";
        ASSERT_TRUE(testsupport::writeFile(archive, sevenZipOf(data, c.sizes, c.packed)));
        const Outcome outcome = extractAll(archive, "seven-zip-out");
        if (c.code) {
            EXPECT_EQ(outcome.made, c.code);
            continue;
        }
        EXPECT_EQ(outcome.parsed, 0);
        ASSERT_EQ(outcome.entries.size(), 3);
        EXPECT_EQ(outcome.entries[0].size(), 3);
        EXPECT_EQ(outcome.entries[1].size(), 4);
        EXPECT_EQ(outcome.entries[2].size(), 1);
        EXPECT_EQ(outcome.ran, 0);
        EXPECT_EQ(outcome.written, (QStringList{"f0", "f1", "f2"}));
    }
}

// A zip whose directory holds numbers the file cannot: listing and extraction end with
// the damage code and write nothing. A count of more records than the directory holds is
// damage too, and the records it does hold are written.
TEST(HostileHeaders, ZipNumbersPastTheFileAreDamage) {
    const ZipPart sound{"sound.txt", "sound"};
    const struct {
        const char* what;
        QByteArray zip;
        QStringList written = {};
    } cases[] = {
        {"zip64 packed size past the file", zipOf({{"a.txt", "hello", 0, {}, qint64(huge)}, sound})},
        {"zip64 local header past the file",
         zipOf({{"a.txt", "hello", 0, {}, -1, -1, qint64(huge), true, false}, sound})},
        {"zip64 size past 63 bits",
         zipOf({{"a.txt", "hello", 8, "hello", -1, -1, -1, true, true, quint64(1) << 63}, sound})},
        {"more records than the directory holds", zipOf({sound}, 1000), {"sound.txt"}},
    };
    const QString folder = fixtures::freshFolder("zip-numbers");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = folder + "/numbers.zip";
        ASSERT_TRUE(testsupport::writeFile(archive, c.zip));
        const Outcome outcome = extractAll(archive, "zip-numbers-out");
        if (outcome.made != 0) {
            EXPECT_NE(outcome.made, 0);
            continue;
        }
        EXPECT_EQ(outcome.parsed, readerror::DiskStructure);
        EXPECT_NE(outcome.ran, 0);
        EXPECT_EQ(outcome.written, c.written);
    }
}

// One entry's data holding the next entry's local header and data (the construction of a
// zip bomb), or two records of one local header: the entries concerned are not written
// and the run does not end with 0; an entry apart from them is written, its data decoded
// here or by libarchive.
TEST(HostileHeaders, ZipEntriesSharingBytesAreNotWritten) {
    const QByteArray inner = "inner data, also inside the outer entry";
    QByteArray innerLocal; // the inner entry as it lies inside the outer one's data
    {
        const QByteArray alone = zipOf({{"inner.txt", inner}});
        innerLocal = alone.left(30 + 9 + inner.size());
    }
    const qint64 innerAt = 30 + 9; // after the outer entry's header and name
    const ZipPart outer{"outer.txt", innerLocal};
    const ZipPart held{"inner.txt", inner, 0, {}, -1, -1, innerAt, false, false};
    const ZipPart apart{"apart.txt", "written"};
    const QString bzip2 = fixtures::freshFolder("bzip2") + "/data.bz2";
    ASSERT_TRUE(fixtures::write(bzip2, {{"data", "bzip2 data"}}, {"raw", "bzip2"}));
    const ZipPart apartBzip2{"bzip2.txt", testsupport::readFile(bzip2), 12, "bzip2 data"};
    const struct {
        const char* what;
        QList<ZipPart> parts;
        QStringList written;
    } cases[] = {
        {"data holding the next entry", {outer, held, apart}, {"apart.txt"}},
        {"two records of one local header",
         {{"same.txt", "shared"}, {"again.txt", "shared", 0, {}, -1, -1, 0, false, false}, apart},
         {"apart.txt"}},
        {"data holding the next entry, beside a method only libarchive decodes",
         {outer, held, apartBzip2},
         {"bzip2.txt"}},
    };
    const QString folder = fixtures::freshFolder("zip-overlap");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = folder + "/overlap.zip";
        ASSERT_TRUE(testsupport::writeFile(archive, zipOf(c.parts)));
        const Outcome outcome = extractAll(archive, "zip-overlap-out");
        EXPECT_NE(outcome.made == 0 ? outcome.ran : outcome.made, 0);
        EXPECT_EQ(outcome.written, c.written);
    }
}

// A bad entry first fails that entry alone: the two sound entries after it are written
// and the run still tells the failure.
TEST(HostileHeaders, ZipEntryAfterABadOneIsWritten) {
    const QList<ZipPart> sound = {{"b.txt", "second"}, {"c.txt", storedDeflate("third"), 8, "third"}};
    const struct {
        const char* what;
        ZipPart bad;
    } cases[] = {
        {"deflated with no packed bytes", {"a.txt", {}, 8, "first"}},
        {"deflate data of a reserved block type", {"a.txt", QByteArray("\x07\x00\x00", 3), 8, "first"}},
        {"deflate data that ends inside its stream", {"a.txt", storedDeflate("first").left(6), 8, "first"}},
    };
    const QString folder = fixtures::freshFolder("zip-bad-first");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = folder + "/bad-first.zip";
        ASSERT_TRUE(testsupport::writeFile(archive, zipOf(QList<ZipPart>{c.bad} + sound)));
        const Outcome outcome = extractAll(archive, "zip-bad-first-out");
        ASSERT_EQ(outcome.made, 0);
        EXPECT_EQ(outcome.parsed, 0);
        EXPECT_NE(outcome.ran, 0);
        EXPECT_EQ(outcome.written, (QStringList{"b.txt", "c.txt"}));
    }
}

namespace {

// Cuts the archive short once the run has reached a given entry, as a download still
// being written or a file replaced on a share would.
class Truncator : public ExtractorDelegate {
public:
    Truncator(QString archive, int atEntry)
        : archive_(std::move(archive))
        , atEntry_(atEntry) {}
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        if (entry.index() == atEntry_)
            cut_ = ::truncate(QFile::encodeName(archive_).constData(), 100) == 0;
        return true;
    }
    bool cut() const { return cut_; }

private:
    QString archive_;
    int atEntry_;
    bool cut_ = false;
};

} // namespace

// A zip cut short in place while its entries are read ends the run with a code; the
// process gets no signal.
TEST(HostileHeaders, ZipCutWhileReadIsACodeNotASignal) {
    // Data of several times the read's window, so that the read goes on past the cut.
    QList<fixtures::Item> items;
    for (int i = 0; i < 3000; ++i)
        items.append({QStringLiteral("file-%1.txt").arg(i), fixtures::mixedContent(2000, unsigned(i))});
    const QString folder = fixtures::freshFolder("zip-cut");
    const QString archive = folder + "/cut.zip";
    for (const char* options : {"zip:compression=store", "zip:compression=deflate"}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(fixtures::write(archive, items, {"zip", {}, options}));
        Truncator truncator(archive, 5);
        const Outcome outcome = extractAll(archive, "zip-cut-out", &truncator);
        ASSERT_TRUE(truncator.cut());
        EXPECT_EQ(outcome.parsed, 0);
        EXPECT_NE(outcome.ran, 0);
        EXPECT_LT(outcome.written.size(), items.size());
    }
}

// The tool's listing: a size that is no signed 64-bit number is not taken, and the
// listing says it is damaged.
TEST(HostileHeaders, SevenZipToolSizesAreChecked) {
    const struct {
        const char* size;
        const char* packed;
        bool damaged;
    } cases[] = {
        {"12", "7", false},
        {"18446744073709551615", "7", true},
        {"-9223372036854775808", "7", true},
        {"12", "99999999999999999999", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray output = QByteArray("----------\nPath = a.txt\nSize = ") + c.size + "\nPacked Size = " +
                                  c.packed + "\nAttributes = A -rw-r--r--\nCRC = 363A3020\nBlock = 0\n\n";
        const reading::SevenZipListing listing = reading::parseSevenZipListing(output);
        ASSERT_EQ(listing.entries.size(), 1);
        EXPECT_EQ(listing.damaged, c.damaged);
        const EntryDictionary& entry = listing.entries.first();
        EXPECT_TRUE(!entry.hasSize() || entry.size() >= 0);
        EXPECT_TRUE(!entry.hasCompressedSize() || entry.compressedSize() >= 0);
        if (!c.damaged) {
            EXPECT_EQ(entry.size(), 12);
            EXPECT_EQ(entry.compressedSize(), 7);
        }
    }
}
