/*
 * Locks a small zip with the password "right" for each test and checks three uses of it: listing,
 * a whole extraction that asks the delegate, and reads of one entry with the password set on the
 * parser beforehand. Every test runs once with AES and once with the older zip encryption, the
 * parameter being the writer's option for it. Because the two fail differently on a wrong
 * password, the tests compare failures through isWrongPasswordCode() and not with a fixed code.
 */
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using fixtures::Item;

namespace {

struct Answering : ExtractorDelegate {
    QString answer;
    int asked = 0;
    // The call is counted before the answer goes back, so a test can read from the count how often
    // a password was wanted.
    QString needsPassword() override { return ++asked, answer; }
};

const QList<Item> secretItems = {{"secret.txt", QByteArray("the secret\n").repeated(100)},
                                 {"other.txt", "more"}};

} // namespace

class ZipPasswordTest : public ::testing::TestWithParam<const char*> {
protected:
    // Declared before the archive path, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    QString folder = fixtures::freshFolder("password");
    QString archive = folder + "/locked.zip";
    void SetUp() override {
        ASSERT_TRUE(fixtures::write(archive, secretItems, {"zip", {}, GetParam(), "right"}));
    }
    // What a wrong password gives. The older zip encryption checks a password against one
    // byte of a random header, so one wrong password in 256 passes that check and the data
    // it "decrypts" then fails to decode or to match its checksum: the reader cannot tell
    // that from damage (the application, knowing no password was proven, can).
    bool isWrongPasswordCode(int code) const {
        if (code == readerror::InvalidPassword)
            return true;
        const bool zipCrypto = !QByteArray(GetParam()).contains("aes");
        return zipCrypto && (code == readerror::DataCorruption || code == readerror::Checksum);
    }
};

TEST_P(ZipPasswordTest, ListingNeedsNoPasswordAndMarksEntriesEncrypted) {
    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    Answering delegate;
    extractor->setDelegate(&delegate);
    ASSERT_EQ(extractor->parse(), 0);
    ASSERT_EQ(extractor->entries().size(), 2);
    EXPECT_TRUE(extractor->entries()[0].isEncrypted());
    EXPECT_TRUE(extractor->parser().isEncrypted());
    EXPECT_EQ(delegate.asked, 0);
}

TEST_P(ZipPasswordTest, RunAsksOnceAndGivesInvalidPasswordUnlessRight) {
    const struct {
        const char* answer;
        int code;
    } cases[] = {{"", readerror::InvalidPassword}, {"wrong", readerror::InvalidPassword}, {"right", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A folder per answer, so a secret.txt written for one case cannot be mistaken for
        // another's. The extractor and the delegate are new each time too, which starts the count
        // at 0.
        const QString destination = folder + "/out-" + c.answer;
        auto extractor = SimpleExtractor::make(archive);
        extractor->setDestination(destination);
        Answering delegate;
        delegate.answer = c.answer;
        extractor->setDelegate(&delegate);
        const int code = extractor->run();
        if (c.code == readerror::InvalidPassword)
            EXPECT_TRUE(isWrongPasswordCode(code)) << code;
        else
            EXPECT_EQ(code, c.code);
        // One question covers both encrypted entries, and a wrong answer brings no second one.
        EXPECT_EQ(delegate.asked, 1);
        if (c.code == 0)
            EXPECT_EQ(testsupport::readFile(destination + "/secret.txt"), secretItems[0].data);
        else
            EXPECT_FALSE(QFileInfo::exists(destination + "/secret.txt"));
    }
}

TEST_P(ZipPasswordTest, FullExtractorAndStreamUseTheParsersPassword) {
    for (const char* password : {"", "wrong", "right"}) {
        SCOPED_TRACE(password);
        auto extractor = FullExtractor::make(archive);
        extractor->setDestination(folder + "/full");
        // No delegate is set here: the parser, given the password before parse(), carries it to
        // the extractor and to the stream made over the same parser.
        extractor->parser().setPassword(password);
        ASSERT_EQ(extractor->parser().parse(), 0);
        const EntryDictionary entry = extractor->parser().entries()[0];
        const bool right = QByteArray(password) == "right";
        const int extracted = extractor->extractEntry(entry, QStringLiteral("s-%1.txt").arg(password), false);
        EntryStream stream(extractor->parser(), entry);
        // Opening gives 0 even with a wrong password; the failure shows once data is read.
        ASSERT_EQ(stream.open(), 0);
        const int streamed = stream.readToEnd();
        if (right) {
            EXPECT_EQ(extracted, 0);
            EXPECT_EQ(streamed, 0);
        } else {
            EXPECT_TRUE(isWrongPasswordCode(extracted)) << extracted;
            EXPECT_TRUE(isWrongPasswordCode(streamed)) << streamed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipPasswordTest,
                         ::testing::Values("zip:encryption=aes256", "zip:encryption=zipcrypt"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parameter itself, with its colon and equals sign, will not do.
                             return std::string(QByteArray(info.param).contains("aes") ? "Aes" : "ZipCrypto");
                         });
