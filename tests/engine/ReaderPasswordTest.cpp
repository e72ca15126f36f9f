// Passwords across the operations of one reader, and delegates that go away.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

// The name serves only as trace text, so a failing check tells which of the two archives it came
// from.
struct EncryptedCase {
    const char* name;
    QString archive;
};

// An AES zip (read by libarchive) and a 7z with hidden names (read through 7zz), both
// holding "s.txt" under the password "right".
std::vector<EncryptedCase> encryptedArchives(const QString& base) {
    // The zip entry's name stays readable without the password. The 7z made below encrypts its
    // headers too (-mhe=on), so even its names need the password.
    const QString zip = base + QStringLiteral("/e.zip");
    EXPECT_TRUE(writeArchive(zip, "zip", {file(QStringLiteral("s.txt"), "secret")}, nullptr,
                             "zip:encryption=aes256", "right"));
    testsupport::writeFile(base + QStringLiteral("/src/s.txt"), "secret");
    const QString sevenZip = base + QStringLiteral("/e.7z");
    // The tool runs inside /src, so the entry is stored as plain "s.txt", just as in the zip, and
    // the tests can check one path for both archives.
    EXPECT_EQ(testsupport::runTool(QStringLiteral("7zz"),
                                   {QStringLiteral("a"), QStringLiteral("-pright"), QStringLiteral("-mhe=on"),
                                    sevenZip, QStringLiteral("s.txt")},
                                   base + QStringLiteral("/src")),
              0);
    return {{"zip", zip}, {"7z with hidden names", sevenZip}};
}

// Runs one extraction with a fresh set of answers and returns the code it completed with, or -1 if
// no completion was reported. The recorder's passwordRequests count is left alone, so over several
// calls it holds the sum of all prompts.
qint32 extractWith(ZPExtractArchive& reader, Recorder& recorder, const QStringList& answers,
                   const QString& destination) {
    recorder.answers = answers;
    recorder.completions.clear();
    recorder.attach(reader);
    reader.extract(destination);
    return recorder.completions.empty() ? -1 : recorder.completions.back();
}

} // namespace

TEST(ReaderPasswordTest, AWrongPasswordIsForgottenSoTheNextTryAsksAgain) {
    const QString base = freshFolder(QStringLiteral("retry"));
    for (const EncryptedCase& c : encryptedArchives(base)) {
        SCOPED_TRACE(c.name);
        // Both archives share one base folder, so the suffix keeps their output apart: /out-zip
        // and /out-7z.
        const QString destination = base + QStringLiteral("/out-") + QFileInfo(c.archive).suffix();
        QDir().mkpath(destination);
        ZPExtractArchive reader;
        Recorder recorder;
        // The archive is opened but not listed, so the extraction itself has to ask for the
        // password.
        reader.open(c.archive);
        EXPECT_EQ(extractWith(reader, recorder, {QStringLiteral("wrong")}, destination), 15);
        // An empty and a null QString compare equal, so this holds for either form of "no password
        // kept".
        EXPECT_EQ(reader.password(), QString());
        EXPECT_EQ(extractWith(reader, recorder, {QStringLiteral("right")}, destination), 0);
        // One prompt for each of the two extractions. A count of 1 would mean the second run had
        // used the wrong password again instead of asking.
        EXPECT_EQ(recorder.passwordRequests, 2);
        EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/s.txt")), "secret");
    }
}

TEST(ReaderPasswordTest, OneRefusalEndsADirectExtraction) {
    const QString base = freshFolder(QStringLiteral("refusal"));
    for (const EncryptedCase& c : encryptedArchives(base)) {
        SCOPED_TRACE(c.name);
        const QString destination = base + QStringLiteral("/out-") + QFileInfo(c.archive).suffix();
        QDir().mkpath(destination);
        ZPExtractArchive reader;
        Recorder recorder;
        reader.open(c.archive);
        // Two refusals are queued though one is expected to be used: a reader that asked a second
        // time would still get an answer, and the count below would show 2.
        EXPECT_NE(extractWith(reader, recorder, {QString(), QString()}, destination), 0);
        EXPECT_EQ(recorder.passwordRequests, 1);
        EXPECT_TRUE(treeOf(destination).isEmpty());
    }
}

TEST(ReaderPasswordTest, AnEncryptedSevenZipGivenByARelativePathLists) {
    const QString base = freshFolder(QStringLiteral("relative"));
    encryptedArchives(base);
    // The current folder belongs to the whole process. The bare name "e.7z" below is found only if
    // this succeeds, hence the ASSERT.
    ASSERT_TRUE(QDir::setCurrent(base));
    ZPExtractArchive reader;
    Recorder recorder;
    recorder.answers = {QStringLiteral("right")};
    ASSERT_EQ(openAndList(reader, recorder, QStringLiteral("e.7z")), 0);
    EXPECT_EQ(reader.root()->fileCount(), 1);
    // The path was given as a relative one, yet the reader reports it in absolute form.
    EXPECT_EQ(reader.orgingPath(), base + QStringLiteral("/e.7z"));
}

TEST(ReaderPasswordTest, ADelegateThatIsGoneIsNeverCalled) {
    // Set for the run, then destroyed before the worker needs it: the reader gets a
    // refusal instead of calling freed memory, and reports to the delegates that remain.
    const QString base = freshFolder(QStringLiteral("gone"));
    // Relies on encryptedArchives putting the zip first.
    const QString zip = encryptedArchives(base).front().archive;
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(destination);
    ZPExtractArchive reader;
    reader.open(zip);
    Recorder results;
    // This recorder takes every role first. Only the password role is then handed to the
    // short-lived one below, so completions still arrive here.
    results.attach(reader);
    {
        Recorder asker;
        asker.answers = {QStringLiteral("right")};
        reader.setNeedsPasswordDelegate(&asker);
    }
    reader.extract(destination);
    EXPECT_EQ(results.completions, std::vector<qint32>{15});
    // The reader doesn't fall back on the delegate that held the password role before.
    EXPECT_EQ(results.passwordRequests, 0);
    EXPECT_TRUE(treeOf(destination).isEmpty());
    // The run ended: nothing of it stays set on the reader.
    EXPECT_EQ(reader.needsPasswordDelegate(), nullptr);
    EXPECT_EQ(reader.extractArchiveProgress(), nullptr);
}

// The user closes the window while its run waits for a password: the window stops the run
// and the prompt goes unanswered. The run ends as stopped, which the window shows as no
// failure, and not as a wrong password.
TEST(ReaderPasswordTest, APromptRefusedBecauseTheRunWasStoppedEndsItAsStopped) {
    // Requests the stop before returning the refusal, so the reader already knows of the stop when
    // the empty answer arrives. The override counts the prompt itself because it doesn't call the
    // base version, and the reader pointer must be set before the run starts.
    struct StoppedAtThePrompt : Recorder {
        ZPExtractArchive* reader = nullptr;
        QString needsPassword() override {
            ++passwordRequests;
            reader->requestStop();
            return {};
        }
    };
    const QString base = freshFolder(QStringLiteral("stopped-at-prompt"));
    for (const EncryptedCase& c : encryptedArchives(base)) {
        const QString destination = base + QStringLiteral("/out-") + QFileInfo(c.archive).suffix();
        QDir().mkpath(destination);
        const struct {
            const char* name;
            std::function<void(ZPExtractArchive&)> run;
        } operations[] = {
            {"extraction", [&](ZPExtractArchive& reader) { reader.extract(destination); }},
            {"test", [](ZPExtractArchive& reader) { reader.test(); }},
        };
        // Each operation gets its own reader, so neither a stop request nor a password can carry
        // over. They can share the destination because the extraction must leave it empty.
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(c.name) + ", " + operation.name);
            ZPExtractArchive reader;
            StoppedAtThePrompt recorder;
            recorder.reader = &reader;
            reader.open(c.archive);
            recorder.attach(reader);
            operation.run(reader);
            EXPECT_EQ(recorder.passwordRequests, 1);
            // Exactly one completion is allowed, so a run that reported both the stop and a
            // password failure would not pass.
            EXPECT_EQ(recorder.completions, std::vector<qint32>{platform::readerror::Cancelled});
            EXPECT_TRUE(treeOf(destination).isEmpty());
        }
    }
}
