/*
 * Checks reading of 7z archives through the 7zz command line tool, first the parser of its text
 * listing on recorded output, then whole extractors on real archives. The fixture builds a small
 * encrypted archive for each test with the tool itself, and every such test runs twice: with file
 * names readable and with the headers encrypted too. Extractors are driven in order: make,
 * delegate, parse, destination, run. Password answers and stop requests reach them through small
 * delegates. The last test swaps the tool for a stalled script through the user defaults.
 */
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Gives the same answer to every password request and counts the requests, so a test can tell
// whether the password was needed at all.
struct Answering : ExtractorDelegate {
    QString answer;
    int asked = 0;
    QString needsPassword() override { return ++asked, answer; }
};

// Recorded from the tool: a solid, encrypted archive with a folder, an empty file,
// two files in one block and a link.
const QByteArray recordedListing = R"(
7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25
 64-bit locale=C.UTF-8 Threads:8 OPEN_MAX:20000

Scanning the drive for archives:
1 file, 302 bytes (1 KiB)

Listing archive: he.7z


Enter password (will not be echoed):
--
Path = he.7z
Type = 7z
Physical Size = 302
Solid = +
Blocks = 1

----------
Path = dir
Size = 0
Packed Size = 0
Modified = 2023-11-14 22:13:20.4077180
Attributes = D drwxr-xr-x
CRC = 
Encrypted = -
Method = 
Block = 

Path = a.txt
Size = 6
Packed Size = 32
Modified = 2023-11-14 22:13:20.0000000
Attributes = A -rw-r-----
CRC = 363A3020
Encrypted = +
Method = LZMA2:12 7zAES:19
Block = 0

Path = dir/b.txt
Size = 12
Packed Size = 
Modified = 2023-11-14 22:13:20.0000000
Attributes = A -rw-r--r--
CRC = E472FF82
Encrypted = +
Method = LZMA2:12 7zAES:19
Block = 0

Path = link
Size = 5
Packed Size = 
Modified = 2023-11-14 22:13:20.0000000
Attributes = A lrwxrwxrwx
CRC = C1EBF7BA
Encrypted = +
Method = LZMA2:12 7zAES:19
Block = 1
)";

} // namespace

TEST(SevenZipListing, ParsesRecordedToolOutput) {
    const reading::SevenZipListing listing = reading::parseSevenZipListing(recordedListing);
    EXPECT_TRUE(listing.encryptedHeaders);
    // Fatal on a mismatch, because the lines below index up to entry 3.
    ASSERT_EQ(listing.entries.size(), 4);
    const EntryDictionary& dir = listing.entries[0];
    EXPECT_EQ(dir.name(), "dir");
    EXPECT_TRUE(dir.isDirectory());
    EXPECT_FALSE(dir.isEncrypted());
    const EntryDictionary& a = listing.entries[1];
    EXPECT_EQ(a.index(), 1);
    EXPECT_EQ(a.size(), 6);
    EXPECT_EQ(a.compressedSize(), 32);
    EXPECT_TRUE(a.isEncrypted());
    // Entry 1 shares block 0 with dir/b.txt, which makes it solid; the link has block 1 to itself.
    EXPECT_TRUE(a.isSolid());
    // The mode comes from the attribute text: rw- is 6, r-- is 4 and --- is 0, hence 0640.
    EXPECT_EQ(a.mode(), 0640);
    // The listing carries no time zone, so the expected value is built as local time as well.
    EXPECT_EQ(a.modificationSeconds(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20)).toSecsSinceEpoch());
    // A blank packed size must stay distinct from a size of 0, which the folder really reports.
    EXPECT_FALSE(listing.entries[2].hasCompressedSize());
    EXPECT_TRUE(listing.entries[3].isLink());
    EXPECT_FALSE(listing.entries[3].isSolid()); // alone in its block
    EXPECT_EQ(listing.crcs[1], 0x363A3020u);
    EXPECT_FALSE(listing.hasCrc[0]);
    // Ties our own checksum to the tool's: the six bytes of a.txt must give the CRC it printed.
    EXPECT_EQ(reading::crc32(0, "hello\n", 6), 0x363A3020u);
}

// The parameter says whether the headers are encrypted as well as the content.
class SevenZipEncrypted : public ::testing::TestWithParam<bool> {
protected:
    QString folder = fixtures::freshFolder("7zz");
    // Initialised from folder, so it has to stay declared after it.
    QString archive = folder + "/locked.7z";
    void SetUp() override {
        const QString source = folder + "/src";
        QDir().mkpath(source + "/dir");
        testsupport::writeFile(source + "/a.txt", "hello\n");
        testsupport::writeFile(source + "/dir/b.txt", QByteArray("second file\n").repeated(1000));
        testsupport::writeFile(source + "/empty", {});
        // The target is relative, so the link still points at its neighbour wherever the tree is
        // extracted.
        QFile::link("a.txt", source + "/link");
        QStringList arguments = {"a", "-snl", "-pright", archive, "."};
        // Index 1 puts the switch right after the "a" command, ahead of the archive name.
        if (GetParam())
            arguments.insert(1, "-mhe=on");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // archive.
        ASSERT_EQ(testsupport::runTool("7zz", arguments, source), 0);
    }
};

TEST_P(SevenZipEncrypted, ListsTestsAndExtractsWithTheRightPassword) {
    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    EXPECT_TRUE(extractor->parser().isEncrypted());
    Answering delegate;
    delegate.answer = "right";
    extractor->setDelegate(&delegate);
    ASSERT_EQ(extractor->parse(), 0);
    QStringList names;
    for (const EntryDictionary& entry : extractor->entries())
        names.append(entry.name());
    names.sort();
    EXPECT_EQ(names, QStringList({"a.txt", "dir", "dir/b.txt", "empty", "link"}));
    // With encrypted headers even the names need the password, so parsing asks once; otherwise
    // listing needs none.
    EXPECT_EQ(delegate.asked, GetParam() ? 1 : 0);

    const QString destination = folder + "/out";
    extractor->setDestination(destination);
    extractor->setAlwaysRename(true);
    ASSERT_EQ(extractor->run(), 0);
    EXPECT_EQ(fixtures::tree(destination), QStringList({"a.txt", "dir/", "dir/b.txt", "empty", "link@"}));
    EXPECT_EQ(testsupport::readFile(destination + "/dir/b.txt"), QByteArray("second file\n").repeated(1000));
    // symLinkTarget gives an absolute path, so the stored "a.txt" appears resolved against the
    // destination.
    EXPECT_EQ(QFile::symLinkTarget(destination + "/link"), destination + "/a.txt");

    auto full = FullExtractor::make(archive);
    // No delegate here: the password is handed to the parser before parsing.
    full->parser().setPassword("right");
    ASSERT_EQ(full->parser().parse(), 0);
    for (const EntryDictionary& entry : full->parser().entries()) {
        if (entry.name() != "dir/b.txt")
            continue;
        EntryStream stream(full->parser(), entry);
        ASSERT_EQ(stream.open(), 0);
        EXPECT_EQ(stream.readToEnd(), 0);
        EXPECT_TRUE(stream.hasChecksum());
        EXPECT_TRUE(stream.checksumCorrect());
        // "second file\n" is 12 bytes, repeated 1000 times.
        EXPECT_EQ(stream.bytesProduced(), 12000);
        full->setDestination(folder + "/single");
        EXPECT_EQ(full->extractEntry(entry, "b.txt", false), 0);
    }
    // Also catches an entry that was never found, since the loop would then have checked nothing.
    EXPECT_EQ(testsupport::readFile(folder + "/single/b.txt").size(), 12000);
}

TEST_P(SevenZipEncrypted, WrongOrMissingPasswordIsRefused) {
    for (const char* answer : {"wrong", ""}) {
        SCOPED_TRACE(answer);
        auto extractor = SimpleExtractor::make(archive);
        ASSERT_TRUE(extractor);
        Answering delegate;
        delegate.answer = answer;
        extractor->setDelegate(&delegate);
        const int parsed = extractor->parse();
        // Encrypted headers make the refusal come from parse(); with readable headers parse()
        // succeeds and only run() meets the bad password.
        if (GetParam()) {
            EXPECT_EQ(parsed, readerror::InvalidPassword);
            continue;
        }
        ASSERT_EQ(parsed, 0);
        extractor->setDestination(folder + "/refused");
        EXPECT_EQ(extractor->run(), readerror::InvalidPassword);
        EXPECT_FALSE(QFileInfo::exists(folder + "/refused/dir/b.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, SevenZipEncrypted, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "EncryptedHeaders" : "EncryptedContent");
});

namespace {

struct Stopping : ExtractorDelegate {
    bool shouldStop() override { return true; }
};

// A stand-in for the tool that never writes and never exits.
QString stalledTool(const QString& folder) {
    const QString path = folder + "/stalled-7zz";
    // exec replaces the shell with sleep, so killing the started process leaves no sleeping child
    // behind.
    testsupport::writeFile(path, "#!/bin/sh\nexec sleep 3600\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// A tool that stalls is killed at the bound and the read fails; a stop request kills it
// at once (the bound here is left at its long default, so only the stop can end it).
TEST_P(SevenZipEncrypted, StalledToolIsKilledAndStopKillsItAtOnce) {
    // SetUp has already built the archive with the real 7zz, so the stalled script is met only
    // when reading.
    UserDefaults::standard().set(keys::sevenZipToolPath, stalledTool(folder));
    {
        auto stopped = SimpleExtractor::make(archive);
        ASSERT_TRUE(stopped);
        Stopping delegate;
        stopped->setDelegate(&delegate);
        EXPECT_EQ(stopped->parse(), readerror::Cancelled);
    }
    UserDefaults::standard().set(keys::toolStallMilliseconds, 200);
    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    EXPECT_EQ(extractor->parse(), readerror::Unknown);
    extractor->setDestination(folder + "/out");
    // Running after the failed parse must hit the bound again and fail the same way, not hang.
    EXPECT_EQ(extractor->run(), readerror::Unknown);
}
