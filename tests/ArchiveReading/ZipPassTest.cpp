// The zip read from its directory against libarchive's read of the same file: the same
// entries with the same types, modes, times, sizes and data, checksums checked; and
// the entries whose data it leaves to libarchive.
#include "Platform/ArchiveReading/ZipPass.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Utf8Locale.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace platform;
using namespace platform::reading;
using fixtures::Item;

namespace {

struct Read {
    EntryDictionary entry;
    QByteArray data; // a link's target for libarchive, which reads it with the header
    int code = 0;    // of the data's read: 0, an error number, or readerror::Checksum
};

QList<Read> readAll(Pass& pass, int* end) {
    QList<Read> reads;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    EntryDictionary entry;
    int step;
    while ((step = pass.next(entry)) == 1) {
        Read read{entry, pass.currentLinkTarget().toUtf8()};
        for (;;) {
            const char* data = nullptr;
            const qint64 got = pass.readView(&data, buffer.data(), buffer.size());
            if (got < 0) {
                read.code = pass.error();
                break;
            }
            if (got == 0) {
                read.code = pass.checksumFailed() ? int(readerror::Checksum) : 0;
                break;
            }
            read.data.append(data, got);
        }
        reads.append(read);
    }
    *end = step;
    return reads;
}

std::unique_ptr<Pass> libarchiveOf(const QString& path, int* error, const QString& password = {}) {
    auto pass = std::make_unique<LibarchivePass>(path, false, QString(), [password] { return password; });
    *error = pass->open();
    return *error ? nullptr : std::move(pass);
}

// Both reads of `path`; ours must take the file.
void expectSameReads(const QString& path, const QString& password = {}) {
    Utf8Locale utf8;
    ZipPass ours(path, [password] { return password; });
    ASSERT_EQ(ours.open(), 0);
    int error = 0;
    auto theirs = libarchiveOf(path, &error, password);
    ASSERT_TRUE(theirs);
    int ourEnd = -1, theirEnd = -1;
    const QList<Read> a = readAll(ours, &ourEnd);
    const QList<Read> b = readAll(*theirs, &theirEnd);
    EXPECT_EQ(ourEnd, theirEnd);
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const EntryDictionary& x = a[i].entry;
        const EntryDictionary& y = b[i].entry;
        SCOPED_TRACE(y.name().toStdString());
        EXPECT_EQ(x.name(), y.name());
        EXPECT_EQ(x.index(), y.index());
        EXPECT_EQ(x.isDirectory(), y.isDirectory());
        EXPECT_EQ(x.isLink(), y.isLink());
        EXPECT_EQ(x.mode(), y.mode());
        EXPECT_EQ(x.hasModification(), y.hasModification());
        EXPECT_EQ(x.modificationSeconds(), y.modificationSeconds());
        EXPECT_EQ(x.hasSize(), y.hasSize());
        if (!y.isLink()) {
            EXPECT_EQ(x.size(), y.size());
        }
        EXPECT_EQ(a[i].data, b[i].data);
        EXPECT_EQ(a[i].code, b[i].code);
    }
}

QByteArray noise(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random() % 7 == 0 ? random() : 'a' + random() % 4);
    return bytes;
}

// Rewrites every central directory record of `path` with `change` (given the record's
// first byte).
void patchRecords(const QString& path, const std::function<void(char*)>& change) {
    QByteArray bytes = testsupport::readFile(path);
    for (qsizetype at = 0; (at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at)) >= 0; at += 4)
        change(bytes.data() + at);
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
}

void setMadeBy(char* record, quint8 system) {
    record[5] = char(system);
}

void setExternal(char* record, quint32 value) {
    for (int i = 0; i < 4; ++i)
        record[38 + i] = char(value >> (8 * i));
}

const QList<Item> mixed = {
    {"docs", {}, Item::Folder},
    {"docs/readme.txt", "read me\n", Item::File, {}, 1600000000, 0, 0640},
    {"docs/empty.txt", "", Item::File},
    {"docs/run.sh", "#!/bin/sh\necho run\n", Item::File, {}, 1500000000, 0, 0755},
    {"docs/link", {}, Item::Symlink, "readme.txt"},
    // Larger than the read's window, so its data is read in several pieces.
    {"big.bin", noise(3 << 20, 7), Item::File},
    {"last.txt", "the end", Item::File, {}, 0},
};

// Two entries, the second's local header starting 10 bytes before the first MiB ends:
// a read that takes the file in blocks of a power of two meets it cut in two.
QList<Item> headerAcrossMebibyte(const QString& folder) {
    const QString probe = folder + "/probe.zip";
    const auto items = [](qsizetype size) {
        return QList<Item>{{"first.bin", noise(size, 3)}, {"second.txt", "after the boundary"}};
    };
    const qsizetype guess = 1 << 19;
    if (!fixtures::write(probe, items(guess), {"zip", {}, "zip:compression=store"}))
        return {};
    const qsizetype second = testsupport::readFile(probe).indexOf(QByteArray("PK\x03\x04", 4), 4);
    return items(guess + (1 << 20) - 10 - second);
}

} // namespace

// The same entries as libarchive gives, from the systems and attributes zips are made
// with: Unix modes, DOS folder and read-only bits, a system that records no mode.
TEST(ZipPass, ReadsWhatLibarchiveReads) {
    const QString folder = fixtures::freshFolder("zip-pass");
    const struct {
        const char* name;
        QByteArray options;
        std::function<void(char*)> patch;
        QList<Item> items = mixed;
    } cases[] = {
        {"stored", "zip:compression=store", {}},
        {"header-across-1MiB", "zip:compression=store", {}, headerAcrossMebibyte(folder)},
        {"deflated", "zip:compression=deflate", {}},
        {"dos", "zip:compression=deflate", [](char* r) { setMadeBy(r, 0), setExternal(r, 0x20); }},
        {"dos-read-only", "zip:compression=store", [](char* r) { setMadeBy(r, 0), setExternal(r, 0x01); }},
        {"dos-folder-bits", "zip:compression=store",
         [](char* r) { setMadeBy(r, 0), setExternal(r, r[46 + quint8(r[28]) - 1] == '/' ? 0x10 : 0x20); }},
        {"other-system", "zip:compression=deflate", [](char* r) { setMadeBy(r, 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = folder + "/" + c.name + ".zip";
        ASSERT_TRUE(fixtures::write(archive, c.items, {"zip", {}, c.options}));
        if (c.patch)
            patchRecords(archive, c.patch);
        if (c.items.size() == 2) {
            ASSERT_EQ(testsupport::readFile(archive).indexOf(QByteArray("PK\x03\x04", 4), 4), (1 << 20) - 10);
        }
        expectSameReads(archive);
    }
}

// A flipped byte of stored or deflated data: that entry's checksum fails once its data
// has been read, and the entries around it read whole.
TEST(ZipPass, DamagedDataFailsItsEntryOnly) {
    const QString folder = fixtures::freshFolder("zip-pass-damage");
    const QByteArray marker = QByteArray("MARKER").repeated(2000);
    for (const char* options : {"zip:compression=store", "zip:compression=deflate"}) {
        SCOPED_TRACE(options);
        const QString archive = folder + "/damaged.zip";
        ASSERT_TRUE(fixtures::write(archive, {{"a.txt", "first"}, {"b.txt", marker}, {"c.txt", "third"}},
                                    {"zip", {}, options}));
        QByteArray bytes = testsupport::readFile(archive);
        if (QByteArray(options).endsWith("store")) {
            bytes[bytes.indexOf(marker) + 100] = 'X';
        } else {
            // Early in the deflated stream of b.txt.
            const qsizetype header = bytes.indexOf(QByteArray("PK\x03\x04", 4), 4);
            const qsizetype data = header + 30 + quint8(bytes[header + 26]) + quint8(bytes[header + 28]) +
                                   256 * quint8(bytes[header + 29]);
            bytes[data + 3] = char(bytes[data + 3] ^ 0x10);
        }
        ASSERT_TRUE(testsupport::writeFile(archive, bytes));
        Utf8Locale utf8;
        ZipPass pass(archive, {});
        ASSERT_EQ(pass.open(), 0);
        int end = -1;
        const QList<Read> reads = readAll(pass, &end);
        ASSERT_GE(reads.size(), 2);
        EXPECT_EQ(reads[0].code, 0);
        EXPECT_EQ(reads[0].data, "first");
        EXPECT_NE(reads[1].code, 0) << "a damaged entry read as sound";
        if (reads[1].code == readerror::Checksum || reads[1].code == readerror::VerificationFailed) {
            ASSERT_EQ(reads.size(), 3);
            EXPECT_EQ(reads[2].data, "third");
            EXPECT_EQ(end, 0);
        }
    }
}

// Encrypted entries are read by libarchive, one at a time, and give what libarchive's
// own read of the whole zip gives; a wrong password fails them as it does.
TEST(ZipPass, LeavesEncryptedDataToLibarchive) {
    const QString folder = fixtures::freshFolder("zip-pass-encrypted");
    const QList<Item> items = {{"a.txt", "first"}, {"b.txt", noise(200000, 5)}, {"c.txt", "third"}};
    for (const char* options : {"zip:encryption=traditional", "zip:encryption=aes256"}) {
        SCOPED_TRACE(options);
        const QString archive = folder + "/locked.zip";
        ASSERT_TRUE(fixtures::write(archive, items, {"zip", {}, options, "secret"}));
        expectSameReads(archive, "secret");
        ZipPass pass(archive, [] { return QStringLiteral("wrong"); });
        ASSERT_EQ(pass.open(), 0);
        int end = -1;
        const QList<Read> reads = readAll(pass, &end);
        ASSERT_EQ(reads.size(), 3);
        // The older encryption lets one wrong password in 256 through its check: the
        // data then fails to decode or to match its checksum.
        for (const Read& read : reads)
            EXPECT_TRUE(read.code == readerror::InvalidPassword || read.code == readerror::DataCorruption ||
                        read.code == readerror::Checksum)
                << read.code;
    }
}
