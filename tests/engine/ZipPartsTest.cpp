/*
 * Checks that a ZIP written by several threads in parts holds the same as one written with a
 * single thread, that progress ends at its total, that a stopped run leaves no files, and that
 * central-directory records can be moved to a new offset. The archive tests share makeTree's 47
 * items and inParts' settings, each in a folder of its own name, and read the results back through
 * readArchive and outside tools. The last test touches no disk: le, field and record build both
 * the bytes handed to zipjoin::movedCentralRecord and those expected back.
 */
#include "Kelvra/engine/StopSignal.h"
#include "Kelvra/engine/ZipJoin.h"
#include "Kelvra/engine/ZipWriter.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace creationtest;

namespace {

// Files of many sizes, an empty folder and links, enough items for several parts.
void makeTree(const QString& folder) {
    // Sizes grow with the square of i, from 1 byte for f0 to 37 * 39 * 39 + 1 = 56278 bytes for
    // f39, so parts cannot all weigh the same. File i lands in folder i % 5. Changing these counts
    // also changes the 47 that the progress checks expect.
    for (int i = 0; i < 40; ++i)
        testsupport::writeFile(QString("%1/d%2/f%3.txt").arg(folder).arg(i % 5).arg(i),
                               QByteArray(37 * i * i + 1, char('a' + i % 26)));
    QDir().mkpath(folder + "/d0/empty");
    // The target is relative to the link's own folder, so it resolves to d0/f0.txt.
    QFile::link("f0.txt", folder + "/d0/link");
}

// The paths that the central directory lists, as 7zz reads them.
QStringList centralPaths(const QString& archive, const std::optional<QString>& password) {
    QByteArray listing;
    testsupport::runTool("/usr/bin/7zz", {"l", "-slt", archive}, {}, &listing,
                         password ? password->toUtf8() + "\n" : QByteArray());
    QStringList paths;
    // The listing also gives the archive's own path, which the ".zip" test drops; an item of the
    // tree named *.zip would be lost the same way. mid(7) cuts off "Path = ".
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith("Path = ") && !line.endsWith(".zip"))
            paths << QString::fromUtf8(line.mid(7));
    // Sorted, so that two archives compare equal even if their entries come in a different order.
    // Duplicates are kept.
    paths.sort();
    return paths;
}

ZipWriter::Settings inParts(std::optional<QString> password, bool aes) {
    ZipWriter::Settings settings;
    settings.password = std::move(password);
    settings.useAES = aes;
    settings.threads = 3;
    // The lowest weight above zero, so that a tree this small is still worth splitting among the
    // three threads.
    settings.minimumPartWeight = 1;
    return settings;
}

} // namespace

TEST(ZipParts, AZipWrittenInPartsHoldsWhatOneWriterWritesInEveryEncryption) {
    const QString root = freshFolder("zipparts");
    makeTree(root + "/tree");
    const struct {
        std::optional<QString> password;
        bool aes;
    } cases[] = {{std::nullopt, false}, {QString("secret"), false}, {QString("secret"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.value_or("none").toStdString() + (c.aes ? " AES" : ""));
        const QString one = root + "/one.zip", parts = root + "/parts.zip";
        // Both names are reused by the three cases, so no case can pass on an archive left by the
        // one before.
        QFile::remove(one);
        QFile::remove(parts);
        ZipWriter::Settings single = inParts(c.password, c.aes);
        single.threads = 1;
        ASSERT_EQ(ZipWriter::write(root + "/tree", one, single, {}).status, ZipWriter::Result::Status::written);
        std::vector<std::pair<int, int>> progress;
        const ZipWriter::Result result = ZipWriter::write(
            root + "/tree", parts, inParts(c.password, c.aes), [&](int done, int total) { progress.push_back({done, total}); });
        ASSERT_EQ(result.status, ZipWriter::Result::Status::written) << result.message.toStdString();

        const QMap<QString, Entry> expected = readArchive(one, c.password);
        const QMap<QString, Entry> written = readArchive(parts, c.password);
        // A map keeps its keys in order, so the order of entries in the archives does not matter
        // here. This must stop the test on a mismatch: looking up a missing name in the const map
        // below would give a default Entry.
        ASSERT_EQ(written.keys(), expected.keys());
        for (const QString& name : expected.keys()) {
            EXPECT_EQ(written[name].data, expected[name].data) << name.toStdString();
            EXPECT_EQ(written[name].type, expected[name].type) << name.toStdString();
        }
        // Readers that go by the central directory see every entry, and every checksum holds.
        EXPECT_EQ(centralPaths(parts, c.password), centralPaths(one, c.password));
        // The maps hold a name once, while the listing keeps repeats, so an entry listed twice
        // shows up as a count that is too high.
        EXPECT_EQ(centralPaths(parts, c.password).size(), expected.size());
        EXPECT_TRUE(sevenZipTestPasses(parts, c.password));
        // unzip cannot decrypt AES entries, so it only judges the plain and the password-only
        // archives.
        if (!c.aes) {
            EXPECT_EQ(testsupport::runTool("unzip", {"-tqq", "-P", c.password.value_or(""), parts}), 0);
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(47, 47)); // 40 files, 5 folders, empty, link
        EXPECT_EQ(QDir(root).entryList({"*.part*"}, QDir::Files), QStringList());
    }
}

// Parts that end while the progress is being told, or before it is first looked at, still
// bring the count to its end.
TEST(ZipParts, ProgressReachesTheEndHoweverSlowlyItIsTold) {
    const QString root = freshFolder("zippartsprogress");
    makeTree(root + "/tree");
    for (const int delayMs : {0, 200}) {
        SCOPED_TRACE(delayMs);
        const QString archive = root + "/p.zip";
        QFile::remove(archive);
        std::vector<std::pair<int, int>> progress;
        const ZipWriter::Result result =
            ZipWriter::write(root + "/tree", archive, inParts(std::nullopt, false), [&](int done, int total) {
                progress.push_back({done, total});
                // The sleep holds up whoever calls back: with 200 ms, parts can finish during a
                // single call, and with 0 the calls come as fast as they can.
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            });
        ASSERT_EQ(result.status, ZipWriter::Result::Status::written) << result.message.toStdString();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(47, 47));
    }
}

TEST(ZipParts, AStoppedPartsRunLeavesNoPartAndNoArchive) {
    const QString root = freshFolder("zippartsstop");
    makeTree(root + "/tree");
    StopSignal stop;
    // Requested before the write starts, so the outcome does not depend on timing.
    stop.request();
    const ZipWriter::Result result =
        ZipWriter::write(root + "/tree", root + "/x.zip", inParts(std::nullopt, false), {}, &stop);
    EXPECT_EQ(result.status, ZipWriter::Result::Status::stopped);
    // The filter takes files only, so the source folder "tree" is not counted.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList());
}

namespace {

// Little-endian bytes of the value, lowest first: le(0x031e, 2) gives 1e 03. Higher bytes that do
// not fit the width are dropped, and the width must not exceed 8, the size of the value.
std::string le(unsigned long long value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A central-directory record: sizes, disk and offset as given, name "n", then `extra`.
std::string record(unsigned long long sizes, unsigned disk, unsigned long long offset, const std::string& extra) {
    // The fixed part takes 46 bytes, with the version needed at byte 6 and the offset at byte 42.
    // The test below relies on both positions.
    return le(0x02014b50, 4) + le(0x031e, 2) + le(20, 2) + le(8, 2) + le(8, 2) + le(0, 4) + le(0x12345678, 4) +
           le(sizes, 4) + le(sizes, 4) + le(1, 2) + le(extra.size(), 2) + le(0, 2) + le(disk, 2) + le(0, 2) +
           le(0x81a40000, 4) + le(offset, 4) + "n" + extra;
}

std::string field(unsigned id, const std::string& data) {
    return le(id, 2) + le(data.size(), 2) + data;
}

} // namespace

TEST(ZipParts, MovedRecordsKeepTheirFieldsAndTakeAZip64OffsetPastFourGiB) {
    const unsigned long long max32 = 0xFFFFFFFFull, fourGiB = 1ull << 32;
    // The length 5 is passed because the data holds zero bytes: without it the string would end
    // after the first byte.
    const std::string time = field(0x5455, std::string("\x01\x00\x00\x00\x10", 5));
    // With an offset of 100, a shift of 4 GiB gives 4294967396, too much for 32 bits. The offset
    // then reads max32 and the real value goes into field 1: a new one placed before the time
    // field, or behind the sizes 5 and 6 where the field exists. In the last case the 64-bit
    // offset moves from 4 GiB + 1 to 4 GiB + 8, and the disk number after it stays.
    const struct {
        const char* what;
        std::string before;
        unsigned long long shift;
        std::string after;
    } cases[] = {
        {"a small move", record(10, 0, 100, time), 50, record(10, 0, 150, time)},
        {"past 4 GiB", record(10, 0, 100, time), fourGiB,
         record(10, 0, max32, field(1, le(fourGiB + 100, 8)) + time)},
        {"past 4 GiB with ZIP64 sizes", record(max32, 0, 100, field(1, le(5, 8) + le(6, 8)) + time), fourGiB,
         record(max32, 0, max32, field(1, le(5, 8) + le(6, 8) + le(fourGiB + 100, 8)) + time)},
        {"a ZIP64 offset", record(10, 0xFFFF, max32, field(1, le(fourGiB + 1, 8) + le(0, 4))), 7,
         record(10, 0xFFFF, max32, field(1, le(fourGiB + 8, 8) + le(0, 4)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> moved = zipjoin::movedCentralRecord(c.before, c.shift);
        ASSERT_TRUE(moved);
        std::string expected = c.after;
        // A record whose offset lies in a ZIP64 field asks for the version that reads it.
        if (c.after.substr(42, 4) == le(max32, 4))
            expected.replace(6, 2, le(45, 2));
        EXPECT_EQ(*moved, expected);
    }
    // Four bytes hold the signature but not the fixed part, so there is no offset to move.
    EXPECT_FALSE(zipjoin::movedCentralRecord("PK\x01\x02", 1));
    EXPECT_FALSE(zipjoin::movedCentralRecord(record(max32, 0, 100, ""), 1)); // ZIP64 sizes without their field
}
