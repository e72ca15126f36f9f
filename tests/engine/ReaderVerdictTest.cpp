/*
 * Runs the reader's test operation on small archives and compares all it reports: the final code,
 * the progress steps, the file names, the log lines and the count of passed entries. listAndTest
 * does the listing and the test with one reader and gathers the results into a TestRun. The cases
 * then set intact, checksum-free, damaged and encrypted archives against each other.
 */
#include "Kelvra/engine/ZPExtractArchive.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

using Progress = std::vector<std::pair<qint64, qint64>>;

// The -1 in code stands for a run that reported no completion, so it can't be mistaken for the
// success code 0.
struct TestRun {
    qint32 code = -1;
    Progress progress;
    std::vector<QString> fileNames;
    QStringList log;
    qint64 pass = -1;
};

// The listing runs without answers, so it must succeed without a password. The answers are set and
// the log capture starts only afterwards, which ties prompts and log lines to the test alone.
TestRun listAndTest(const QString& archive, const QStringList& answers = {}) {
    ZPExtractArchive reader;
    Recorder recorder;
    EXPECT_EQ(openAndList(reader, recorder, archive), 0);
    recorder.progress.clear();
    recorder.completions.clear();
    recorder.answers = answers;
    LogCapture log;
    recorder.attach(reader);
    reader.test();
    EXPECT_EQ(recorder.completions.size(), 1u);
    return {recorder.completions.empty() ? -1 : recorder.completions.back(), recorder.progress,
            recorder.fileNames, log.lines(), reader.pass()};
}

} // namespace

TEST(ReaderVerdictTest, VerdictsAndCodesOfATest) {
    const QString base = freshFolder(QStringLiteral("verdicts"));
    // The run of B's is a marker that occurs once in the data. Storing without compression keeps
    // it readable in the zip, so flipByteOf can find it and damage just b.txt.
    const QList<Entry> sound = {folder(QStringLiteral("d")), file(QStringLiteral("d/a.txt"), "alpha alpha"),
                                file(QStringLiteral("b.txt"), QByteArray("BBBBBBBBBBBBBBBB")),
                                file(QStringLiteral("c.txt"), "gamma")};
    const QString zip = base + QStringLiteral("/sound.zip");
    ASSERT_TRUE(writeArchive(zip, "zip", sound, nullptr, "zip:compression=store"));
    const QString tar = base + QStringLiteral("/plain.tar");
    ASSERT_TRUE(writeArchive(tar, "pax", sound));
    const QString damaged = base + QStringLiteral("/damaged.zip");
    ASSERT_TRUE(writeArchive(damaged, "zip", sound, nullptr, "zip:compression=store"));
    ASSERT_TRUE(flipByteOf(damaged, "BBBBBBBBBBBBBBBB"));

    struct Case {
        const char* what;
        QString archive;
        qint32 code;
        Progress progress;
        QStringList log;
    };
    // The first number of a progress pair counts the entries passed so far and the second is the
    // total. In the damaged zip d and a.txt give {1,4} and {2,4}, b.txt fails and repeats {2,4},
    // and c.txt brings {3,4}. The tar logs "Unknown" for its three files but not for the folder.
    const Case cases[] = {
        {"intact zip", zip, 0, {{1, 4}, {2, 4}, {3, 4}, {4, 4}}, {}},
        {"tar has no checksums: read whole, its entries pass as far as anything can tell",
         tar,
         0,
         {{1, 4}, {2, 4}, {3, 4}, {4, 4}},
         {QStringLiteral("Unknown"), QStringLiteral("Unknown"), QStringLiteral("Unknown")}},
        {"flipped byte", damaged, 17, {{1, 4}, {2, 4}, {2, 4}, {3, 4}}, {QStringLiteral("Checksum failed!")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestRun run = listAndTest(c.archive);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.progress, c.progress);
        EXPECT_EQ(run.log, c.log);
        // Names arrive without their folder, so d/a.txt is "a.txt". All four are expected for the
        // damaged zip too, as a bad entry doesn't end the test.
        EXPECT_EQ(run.fileNames, (std::vector<QString>{QStringLiteral("d"), QStringLiteral("a.txt"),
                                                       QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    }
}

TEST(ReaderVerdictTest, PasswordsOfAnEncryptedZip) {
    const QString zip = freshFolder(QStringLiteral("verdict-password")) + QStringLiteral("/e.zip");
    ASSERT_TRUE(writeArchive(
        zip, "zip",
        {file(QStringLiteral("one.txt"), "first secret"), file(QStringLiteral("two.txt"), "second")}, nullptr,
        "zip:encryption=aes256", "open sesame"));
    struct Case {
        const char* what;
        QStringList answers;
        qint32 code;
        qint64 pass;
    };
    // A refusal and a wrong password are told apart here, 13 against 15, though neither lets an
    // entry pass. One answer is enough for both entries.
    const Case cases[] = {
        {"right password", {QStringLiteral("open sesame")}, 0, 2},
        {"wrong password", {QStringLiteral("guess")}, 15, 0},
        {"refused", {QString()}, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestRun run = listAndTest(zip, c.answers);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.pass, c.pass);
    }
}
