/*
 * Writes small archives, runs an extractor over each with a delegate that reads the entries
 * itself, and compares the codes, byte counts and checksum answers it gathers. The delegate opens
 * its stream on the running extractor's parser, so its extractor pointer must be set before the
 * run starts. It declines each entry afterwards, which leaves nothing to extract. Results are
 * judged only once the run has returned.
 */
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using fixtures::Item;

namespace {

// Tests each entry from inside the run, as the archive test does: the stream reads the
// run's own pass.
struct Tester : ExtractorDelegate {
    SimpleExtractor* extractor = nullptr;
    struct Verdict {
        QString name;
        int opened;
        int read;
        bool hasChecksum;
        bool correct;
        qint64 bytes;
    };
    QList<Verdict> verdicts;
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        if (entry.isDirectory())
            return false;
        EntryStream stream(extractor->parser(), entry);
        const int opened = stream.open();
        // A failed open is recorded as -1, so it can't pass for a read that ended with 0.
        const int read = opened ? -1 : stream.readToEnd();
        verdicts.append({entry.name(), opened, read, stream.hasChecksum(), stream.checksumCorrect(),
                         stream.bytesProduced()});
        return false;
    }
};

QList<Tester::Verdict> testAll(const QString& archive, int* runCode) {
    auto extractor = SimpleExtractor::make(archive);
    EXPECT_TRUE(extractor);
    // EXPECT_TRUE records the failure but does not leave the function. The early return does, and
    // runCode keeps the caller's -1, which then fails the caller's check too.
    if (!extractor)
        return {};
    Tester tester;
    tester.extractor = extractor.get();
    extractor->setDelegate(&tester);
    *runCode = extractor->run();
    return tester.verdicts;
}

const QByteArray marker = "MARKER-of-the-second-entry";

} // namespace

TEST(Checksums, FlippedDataByteFailsOnlyThatEntry) {
    const QString folder = fixtures::freshFolder("crc");
    const QString archive = folder + "/flipped.zip";
    // Stored without compression, the marker lies in the file byte for byte, so it can be searched
    // for and changed without upsetting a decoder.
    ASSERT_TRUE(fixtures::write(archive, {{"first.txt", "intact data"}, {"second.txt", marker}, {"third.txt", "ok"}},
                                {"zip", {}, "zip:compression=store"}));
    QByteArray bytes = testsupport::readFile(archive);
    const qsizetype at = bytes.indexOf(marker);
    ASSERT_GT(at, 0);
    // Turns the K of MARKER into X. The length stays the same, so the offsets and sizes in the zip
    // still hold.
    bytes[at + 3] = 'X';
    ASSERT_TRUE(testsupport::writeFile(archive, bytes));
    int runCode = -1;
    const QList<Tester::Verdict> verdicts = testAll(archive, &runCode);
    EXPECT_EQ(runCode, 0);
    ASSERT_EQ(verdicts.size(), 3);
    for (const Tester::Verdict& v : verdicts) {
        SCOPED_TRACE(v.name.toStdString());
        EXPECT_EQ(v.opened, 0);
        EXPECT_EQ(v.read, 0);
        EXPECT_TRUE(v.hasChecksum);
        // False is expected for second.txt alone. Its read code is still 0: a mismatch shows only
        // in checksumCorrect().
        EXPECT_EQ(v.correct, v.name != "second.txt");
    }
    // All 26 bytes come out despite the mismatch.
    EXPECT_EQ(verdicts[1].bytes, marker.size());
}

TEST(Checksums, FormatsWithoutChecksumsSaySo) {
    const QString folder = fixtures::freshFolder("nocrc");
    const struct {
        fixtures::Format format;
        bool hasChecksum;
    } cases[] = {{{"pax"}, false}, {{"cpio"}, false}, {{"zip"}, true}, {{"7zip"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.format.toStdString());
        const QString archive = folder + "/a." + c.format.format;
        ASSERT_TRUE(fixtures::write(archive, {{"only.txt", "content"}}, c.format));
        int runCode = -1;
        const QList<Tester::Verdict> verdicts = testAll(archive, &runCode);
        EXPECT_EQ(runCode, 0);
        ASSERT_EQ(verdicts.size(), 1);
        EXPECT_EQ(verdicts[0].hasChecksum, c.hasChecksum);
        // Without a stored checksum the answer is still true, so callers need hasChecksum to tell
        // "matched" from "nothing to compare".
        EXPECT_TRUE(verdicts[0].correct);
        EXPECT_EQ(verdicts[0].bytes, 7);
    }
}

namespace {

// Asks the run to stop once an entry is being read to its end.
struct StopWhileReading : ExtractorDelegate {
    SimpleExtractor* extractor = nullptr;
    bool reading = false;
    int read = -1;
    qint64 bytes = -1;
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        EntryStream stream(extractor->parser(), entry);
        if (stream.open() == 0) {
            // Set before the read, as shouldStop() must already answer true while readToEnd() is
            // at work.
            reading = true;
            read = stream.readToEnd();
            bytes = stream.bytesProduced();
        }
        return false;
    }
    bool shouldStop() override { return reading; }
};

} // namespace

// The archive's test reads every entry to its end: a stop is heard inside the entry, also
// where all of it decodes from the few kilobytes one read of the file brings in.
TEST(Checksums, AStopIsHeardInsideAnEntryReadToItsEnd) {
    const QString archive = fixtures::freshFolder("crc-stop") + "/runs.zip";
    ASSERT_TRUE(fixtures::write(archive, {{"runs.bin", QByteArray(64 << 20, 'x')}, {"after.txt", "after"}}));
    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    StopWhileReading delegate;
    delegate.extractor = extractor.get();
    extractor->setDelegate(&delegate);
    EXPECT_EQ(extractor->run(), readerror::Cancelled);
    EXPECT_EQ(delegate.read, readerror::Cancelled);
    // Under 1 MiB of the entry's 64 may be produced before the stop takes hold. The initial -1
    // would pass here too, but the check of read above rules out an entry never read.
    EXPECT_LT(delegate.bytes, qint64(1) << 20);
}
