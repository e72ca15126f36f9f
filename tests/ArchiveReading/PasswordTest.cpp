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
    QString needsPassword() override { return ++asked, answer; }
};

const QList<Item> secretItems = {{"secret.txt", QByteArray("the secret\n").repeated(100)},
                                 {"other.txt", "more"}};

} // namespace

class ZipPasswordTest : public ::testing::TestWithParam<const char*> {
protected:
    QString folder = fixtures::freshFolder("password");
    QString archive = folder + "/locked.zip";
    void SetUp() override {
        ASSERT_TRUE(fixtures::write(archive, secretItems, {"zip", {}, GetParam(), "right"}));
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
        const QString destination = folder + "/out-" + c.answer;
        auto extractor = SimpleExtractor::make(archive);
        extractor->setDestination(destination);
        Answering delegate;
        delegate.answer = c.answer;
        extractor->setDelegate(&delegate);
        EXPECT_EQ(extractor->run(), c.code);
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
        extractor->parser().setPassword(password);
        ASSERT_EQ(extractor->parser().parse(), 0);
        const EntryDictionary entry = extractor->parser().entries()[0];
        const int expected = QByteArray(password) == "right" ? 0 : readerror::InvalidPassword;
        EXPECT_EQ(extractor->extractEntry(entry, QStringLiteral("s-%1.txt").arg(password), false), expected);
        EntryStream stream(extractor->parser(), entry);
        ASSERT_EQ(stream.open(), 0);
        EXPECT_EQ(stream.readToEnd(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipPasswordTest,
                         ::testing::Values("zip:encryption=aes256", "zip:encryption=zipcrypt"),
                         [](const auto& info) {
                             return std::string(QByteArray(info.param).contains("aes") ? "Aes" : "ZipCrypto");
                         });
