/*
 * Checks what a listing says about the entries of an archive, and which code comes back when a
 * path cannot be listed. Each test puts its files in a fresh folder and opens them through
 * SimpleExtractor::make, which hands back null and a code on failure. Where it succeeds, parse()
 * has to return 0 before entries() is looked at. The archives come from the fixtures, from the 7zz
 * tool where a solid block is needed, and in one test from a zip whose directory is rearranged
 * byte by byte. Nothing is extracted here.
 */
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Session.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// One folder is spelled "./docs/notes/" on purpose: the listing has to give it as "docs/notes",
// without the leading "./" or the closing slash.
const QList<fixtures::Item> sampleItems = {
    {"docs", {}, fixtures::Item::Folder},
    {"docs/readme.txt", "hello, world\n"},
    {"./docs/notes/", {}, fixtures::Item::Folder},
    {"b.bin", QByteArray(5000, 'x')},
    {"docs/link", {}, fixtures::Item::Symlink, "readme.txt"},
};

// What the listing must say of one item. The size is compared for plain files only, so the 0 given
// for folders and links is a filler.
struct Listed {
    QString name;
    qint64 size;
    bool directory;
    bool link;
};

} // namespace

class ListingTest : public ::testing::TestWithParam<fixtures::Format> {};

TEST_P(ListingTest, ListsNamesSizesFlagsAndTimesInArchiveOrder) {
    const QString path = fixtures::freshFolder("list") + "/sample.archive";
    ASSERT_TRUE(fixtures::write(path, sampleItems, GetParam()));
    int error = -1;
    auto extractor = SimpleExtractor::make(path, &error);
    ASSERT_TRUE(extractor) << error;
    ASSERT_EQ(extractor->parse(), 0);
    const QList<Listed> expected = {{"docs", 0, true, false},
                                    {"docs/readme.txt", 13, false, false},
                                    {"docs/notes", 0, true, false},
                                    {"b.bin", 5000, false, false},
                                    {"docs/link", 0, false, true}};
    // 7z stores files with data before the others, so entries are matched by name;
    // the index is the position a forward read meets them at.
    const QList<EntryDictionary>& entries = extractor->entries();
    // Equal counts, together with the search by name below, mean that no entry is missing and none
    // is extra.
    ASSERT_EQ(entries.size(), expected.size());
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].index(), i);
    for (const Listed& want : expected) {
        SCOPED_TRACE(want.name.toStdString());
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const EntryDictionary& e) { return e.name() == want.name; });
        // An ASSERT leaves the test here, so the end iterator is never dereferenced below.
        ASSERT_NE(found, entries.end());
        EXPECT_EQ(found->isDirectory(), want.directory);
        EXPECT_EQ(found->isLink(), want.link);
        // A zip or a 7z keeps a link's target in its data: it is read when the link is
        // written.
        const bool targetListed = want.link && GetParam().format != "zip" && GetParam().format != "7zip";
        EXPECT_EQ(found->linkTarget(), targetListed ? "readme.txt" : "");
        if (!want.directory && !want.link) { // a zip keeps a link's target as its data
            EXPECT_EQ(found->size(), want.size);
        }
        // The items set no time themselves, so this number has to stay equal to the one the
        // fixtures give to what they write.
        EXPECT_EQ(found->modificationSeconds(), 1700000000);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ListingTest,
                         ::testing::Values(fixtures::Format{"zip"}, fixtures::Format{"pax", "gzip"},
                                           fixtures::Format{"pax", "xz"}, fixtures::Format{"7zip"}),
                         [](const auto& info) {
                             // Test names must be unique, and the two pax formats differ only in
                             // their filter: joined, they become "paxgzip" and "paxxz".
                             return QString::fromLatin1(info.param.format + info.param.filter).toStdString();
                         });

// Compressed sizes and the solid flag come from where the format records them.
TEST(ListingDetails, CompressedSizesAndSolidBlocks) {
    const QString folder = fixtures::freshFolder("details");
    const QByteArray text = QByteArray("repetitive text ").repeated(4000);
    const QList<fixtures::Item> items = {{"one.txt", text}, {"two.txt", text}};
    ASSERT_TRUE(fixtures::write(folder + "/a.zip", items));
    const QString source = folder + "/src";
    QDir().mkpath(source);
    testsupport::writeFile(source + "/one.txt", text);
    testsupport::writeFile(source + "/two.txt", text);
    // The tool runs inside the source folder so that the entries get bare names; -ms=on puts both
    // files into one solid block.
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-ms=on", folder + "/a.7z", "one.txt", "two.txt"}, source), 0);
    for (const char* name : {"/a.zip", "/a.7z"}) {
        SCOPED_TRACE(name);
        auto extractor = SimpleExtractor::make(folder + name);
        ASSERT_TRUE(extractor);
        ASSERT_EQ(extractor->parse(), 0);
        ASSERT_EQ(extractor->entries().size(), 2);
        const EntryDictionary& first = extractor->entries()[0];
        EXPECT_EQ(first.size(), text.size());
        ASSERT_TRUE(first.hasCompressedSize());
        EXPECT_GT(first.compressedSize(), 0);
        // The text is 16 * 4000 = 64000 bytes, so the bound is 6400: a listing that gave the
        // unpacked size as the compressed one fails here.
        EXPECT_LT(first.compressedSize(), text.size() / 10);
        EXPECT_EQ(first.isSolid(), QByteArray(name) == "/a.7z");
    }
}

TEST(ListingFailures, NotAnArchiveEmptyAndMissingFilesHaveTheirOwnCodes) {
    const QString folder = fixtures::freshFolder("failures");
    testsupport::writeFile(folder + "/text.txt", "just some words, not an archive\n");
    testsupport::writeFile(folder + "/empty.zip", {});
    const struct {
        const char* name;
        int code;
    } cases[] = {{"text.txt", readerror::UnknownFileType},
                 {"empty.zip", readerror::EmptyFile},
                 {"missing.zip", readerror::OpenFile}};
    for (const auto& c : cases) {
        // Starts at a value that is none of the expected codes, so a make() that fails without
        // setting it is noticed.
        int error = -1;
        EXPECT_EQ(SimpleExtractor::make(folder + "/" + c.name, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.code) << c.name;
    }
}

// A FIFO named like an archive is refused before anything opens it: an open waits for a
// writer that may never come. A folder is refused alike.
TEST(ListingFailures, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    const QString folder = fixtures::freshFolder("special");
    const QByteArray fifo = QFile::encodeName(folder + "/pipe.zip");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QDir().mkpath(folder + "/folder.zip");
    EXPECT_TRUE(reading::existsButIsNotRegularFile(folder + "/pipe.zip"));
    EXPECT_TRUE(reading::existsButIsNotRegularFile(folder + "/folder.zip"));
    // A path with nothing at it does not count as "not regular".
    EXPECT_FALSE(reading::existsButIsNotRegularFile(folder + "/missing.zip"));
    for (const char* name : {"pipe.zip", "folder.zip"}) {
        // The opening runs on its own thread, so that one that blocks can be timed out from here.
        auto listing = std::async(std::launch::async, [path = folder + "/" + name] {
            int error = -1;
            const bool made = SimpleExtractor::make(path, &error) != nullptr;
            return std::pair(made, error);
        });
        const bool ended = listing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended) {
            // Lets a blocked open go, so the test fails instead of hanging.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            // With no reader waiting on the FIFO, a non-blocking open for writing fails at once,
            // and there is nothing to close.
            if (writer >= 0)
                ::close(writer);
        }
        // Leaving the test destroys the future, which waits for its thread: a blocked open has to
        // be released before this line.
        ASSERT_TRUE(ended) << name;
        EXPECT_EQ(listing.get(), std::pair(false, int(readerror::OpenFile))) << name;
    }
}

// A zip's directory may list its entries in another order than their data: the listing
// gives them in the order of the data, numbered from 0 in that order.
TEST(ListingDetails, ZipDirectoryOutOfOrderListsInTheOrderOfTheData) {
    const QString folder = fixtures::freshFolder("zip-order");
    const QString path = folder + "/a.zip";
    ASSERT_TRUE(fixtures::write(path, {{"a.txt", "a"}, {"b.txt", "bb"}, {"c.txt", "ccc"}}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Reads a little-endian number from its highest byte down: the bytes 2E 00 give 0x002E, which
    // is 46.
    auto little = [&](qsizetype at, int width) {
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | quint8(bytes[at + i]);
        return qsizetype(value);
    };
    // The end record lies behind all entries, hence the search from the back. It holds the
    // directory's size at offset 12 and its start at offset 16.
    const qsizetype eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    ASSERT_GE(eocd, 0);
    const qsizetype start = little(eocd + 16, 4);
    const qsizetype size = little(eocd + 12, 4);
    QList<QByteArray> records;
    for (qsizetype at = start; at < start + size;) {
        ASSERT_EQ(bytes.mid(at, 4), QByteArray("PK\x01\x02", 4));
        // A directory record is 46 fixed bytes, then name, extra field and comment, whose lengths
        // stand at 28, 30 and 32. For "a.txt" with neither extra field nor comment that is 46 + 5
        // = 51.
        const qsizetype length = 46 + little(at + 28, 2) + little(at + 30, 2) + little(at + 32, 2);
        // Prepending turns the order round: the directory will list c.txt, b.txt, a.txt.
        records.prepend(bytes.mid(at, length));
        at += length;
    }
    ASSERT_EQ(records.size(), 3);
    // The same records in another order take the same number of bytes, so the end record stays
    // right, and the local headers they point to have not moved.
    bytes.replace(start, size, records.join());
    // Reading left the position at the end of the file; without the seek the changed bytes would
    // be appended as a second copy.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    auto extractor = SimpleExtractor::make(path);
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->parse(), 0);
    QStringList names;
    for (const EntryDictionary& entry : extractor->entries()) {
        names << entry.name();
        EXPECT_EQ(entry.index(), names.size() - 1);
    }
    EXPECT_EQ(names, QStringList({"a.txt", "b.txt", "c.txt"}));
}
