// Archives as other tools make them: names in legacy code pages, Windows separators,
// damaged headers, links to files that were there before, sparse files.
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using fixtures::streamEntry;

namespace {

struct RawEntry {
    QByteArray name; // the bytes as stored
    QByteArray data;
    enum Kind { File, Hardlink } kind = File;
    QByteArray link = {};
    QByteArray extra = {}; // the zip's extra fields
    quint8 host = 0;       // the zip's "made by" system: 0 MS-DOS, 3 Unix
};

// A stored zip as old Windows tools write it: names in whatever bytes the tool had,
// without the UTF-8 flag, made on MS-DOS unless the entry says.
bool writeLegacyZip(const QString& path, const QList<RawEntry>& entries) {
    QList<rawzip::Entry> zipEntries;
    for (const RawEntry& entry : entries)
        zipEntries.append({.name = entry.name, .data = entry.data, .extra = entry.extra, .host = entry.host});
    return testsupport::writeFile(path, rawzip::zipOf(zipEntries));
}

// A tar whose names are the given bytes, whatever they are.
bool writeRawTar(const QString& path, const QList<RawEntry>& entries) {
    archive* out = archive_write_new();
    archive_write_set_format_gnutar(out);
    bool ok = archive_write_open_filename(out, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const RawEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, item.name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (item.kind == RawEntry::Hardlink)
            archive_entry_copy_hardlink(entry, item.link.constData());
        archive_entry_set_size(entry, item.data.size());
        ok = ok && archive_write_header(out, entry) == ARCHIVE_OK;
        if (!item.data.isEmpty())
            ok = ok &&
                 archive_write_data(out, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    EXPECT_TRUE(ok) << path.toStdString();
    return ok;
}

// Counted by bytes, in every folder below: names that are no UTF-8 may all look alike
// as text.
qsizetype countFilesIn(const QByteArray& folder) {
    qsizetype count = 0;
    DIR* dir = ::opendir(folder.constData());
    while (dirent* item = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(item->d_name);
        count += item->d_type == DT_REG;
        if (item->d_type == DT_DIR && name != "." && name != "..")
            count += countFilesIn(folder + '/' + name);
    }
    if (dir)
        ::closedir(dir);
    return count;
}

qsizetype countFiles(const QString& folder) {
    return countFilesIn(QFile::encodeName(folder));
}

QByteArray onDisk(const QString& folder, const QString& name) {
    return reading::nameBytes(folder + u'/' + name);
}

std::unique_ptr<SimpleExtractor> open(const QString& path) {
    int error = -1;
    auto extractor = SimpleExtractor::make(path, &error);
    EXPECT_TRUE(extractor) << "make: " << error;
    return extractor;
}

int extractAll(const QString& archive, const QString& destination, bool rename = true) {
    auto extractor = open(archive);
    if (!extractor)
        return -1;
    extractor->setDestination(destination);
    extractor->setAlwaysRename(rename);
    extractor->setExtractSubArchives(true);
    return extractor->run();
}

struct ForeignCase {
    const char* label;
    bool zip;
    QList<RawEntry> entries;
    QStringList names; // as listed; empty: only checked to be distinct and non-empty
};

class ForeignNames : public testing::TestWithParam<ForeignCase> {};

// Every entry lists with a name of its own, is written under it (twice: the second run
// renames), reads back as a test and a preview read it.
TEST_P(ForeignNames, ListExtractTestAndPreviewEveryEntry) {
    const ForeignCase& c = GetParam();
    const QString folder = fixtures::freshFolder("foreign");
    const QString archive = folder + (c.zip ? "/in.zip" : "/in.tar");
    ASSERT_TRUE(c.zip ? writeLegacyZip(archive, c.entries) : writeRawTar(archive, c.entries));
    auto extractor = open(archive);
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->parse(), 0);
    const QList<EntryDictionary> listed = extractor->entries();
    ASSERT_EQ(listed.size(), c.entries.size());
    QSet<QString> names;
    for (const EntryDictionary& entry : listed) {
        EXPECT_FALSE(entry.name().isEmpty());
        names.insert(entry.name());
    }
    EXPECT_EQ(names.size(), listed.size());
    for (qsizetype i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(listed[i].name(), c.names[i]);

    const QString out = folder + "/out";
    ASSERT_EQ(extractAll(archive, out), 0);
    ASSERT_EQ(extractAll(archive, out), 0);
    EXPECT_EQ(countFiles(out), 2 * listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(testsupport::readBytes(onDisk(out, listed[i].name())), c.entries[i].data) << i;
        int code = -1;
        EXPECT_EQ(streamEntry(extractor->parser(), listed[i], &code), c.entries[i].data);
        EXPECT_EQ(code, 0);
    }

    auto preview = FullExtractor::make(archive);
    ASSERT_TRUE(preview);
    preview->setDestination(folder + "/preview");
    for (qsizetype i = listed.size() - 1; i >= 0; --i) {
        ASSERT_EQ(preview->extractEntry(listed[i], listed[i].name(), true), 0) << i;
        EXPECT_EQ(testsupport::readBytes(onDisk(folder + "/preview", listed[i].name())), c.entries[i].data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignNames,
    testing::Values(
        ForeignCase{"Cp437Zip",
                    true,
                    {{"caf\x82.txt", "one"}, {"\x8e\x84.txt", "two"}, {"plain.txt", "three"}},
                    {QString::fromUtf8("café.txt"), QString::fromUtf8("Ää.txt"), "plain.txt"}},
        // Shift-JIS bytes are no CP437 text anyone meant, but each name stays its own.
        ForeignCase{
            "ShiftJisZip", true, {{"\x93\xfa\x96\x7b.txt", "nihon"}, {"\x93\xfa\x96\x7c.txt", "other"}}, {}},
        // Without the flag: the Unicode path field when its CRC fits the name, else UTF-8
        // when the bytes are UTF-8, else the bytes from a Unix host, else CP437.
        ForeignCase{"NamesWithoutTheUtf8Flag",
                    true,
                    {{"?ber.txt",
                      "field",
                      RawEntry::File,
                      {},
                      rawzip::unicodePathField("?ber.txt", "\xf0\x9f\x92\xa9"
                                                           "ber.txt")},
                     {"caf\x82.txt",
                      "stale field",
                      RawEntry::File,
                      {},
                      rawzip::unicodePathField("other", "wrong.txt")},
                     {"\xc3\xbcn\xc3\xaf"
                      "c\xc3\xb6"
                      "d\xc3\xa9/\xc3\xb1.txt",
                      "utf8"},
                     {"unix caf\xe9.txt", "unix", RawEntry::File, {}, {}, 3},
                     {"win\\dir\\x.txt", "windows"},
                     {"unix\\name.txt", "unix backslash", RawEntry::File, {}, {}, 3}},
                    {QString::fromUtf8("💩ber.txt"), QString::fromUtf8("café.txt"),
                     QString::fromUtf8("ünïcödé/ñ.txt"), reading::decodeEntryName("unix caf\xe9.txt"),
                     "win/dir/x.txt", "unix\\name.txt"}},
        ForeignCase{"Latin1Tar",
                    false,
                    {{"caf\xe9.txt", "latin"}, {"caf\xc3\xa9.txt", "utf8"}, {"na\xefve\xff.txt", "more"}},
                    {}}),
    [](const testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.label); });

// Valid 4-byte characters whose low surrogate lies in U+DC80-U+DCFF (💩 📁 📄, 𝒜, CJK
// Extension B) sit beside the escaped bytes they could be taken for.
TEST(ForeignNames, BytesThatAreNoUtf8RoundTripAndNeverMeetValidNames) {
    const QByteArray cases[] = {
        "caf\xe9",
        "\xff\xfe",
        "a\xc3",
        "\xed\xa0\x80",
        "ok \xc3\xa9",
        "\xf0\x9f\x92\xa9.txt",              // 💩: U+D83D U+DCA9
        "\xf0\x9f\x93\x81/\xf0\x9f\x93\x84", // 📁/📄
        "\xf0\x9d\x92\x9c\xf0\xa0\x82\x80",  // 𝒜 and U+20080
        "\xf0\x9f\x92\xa9\xa9",
        "\xa9\xf0\x9f\x92\xa9", // beside an escaped byte of the same value
        "\xf0\x9f\x92",
        "\xf0\x9f\x92\xa9\xf0\x9f", // cut short
    };
    for (const QByteArray& bytes : cases) {
        const QString name = reading::decodeEntryName(bytes.constData(), bytes.size());
        EXPECT_EQ(reading::nameBytes(name), bytes) << bytes.toHex().constData();
    }
    EXPECT_EQ(reading::nameBytes(QString::fromUtf8("\xf0\x9f\x92\xa9.txt")), "\xf0\x9f\x92\xa9.txt");
    EXPECT_NE(reading::decodeEntryName("caf\xe9"), reading::decodeEntryName("caf\xc3\xa9"));
    EXPECT_NE(reading::decodeEntryName("\xf0\x9f\x92\xa9"), reading::decodeEntryName("\xf0\x9f\x92\xa9\xa9"));
}

// A Windows zip writes "dir\inner.txt": the listing, whole extraction and the extraction
// of the listed entry all call it dir/inner.txt.
TEST(ForeignNames, BackslashZipNamesAgreeEverywhere) {
    const QString folder = fixtures::freshFolder("backslash");
    ASSERT_TRUE(writeLegacyZip(folder + "/in.zip", {{"dir\\inner.txt", "inner"}}));
    auto extractor = open(folder + "/in.zip");
    ASSERT_EQ(extractor->parse(), 0);
    ASSERT_EQ(extractor->entries().size(), 1);
    const EntryDictionary entry = extractor->entries().first();
    EXPECT_EQ(entry.name(), "dir/inner.txt");
    ASSERT_EQ(extractAll(folder + "/in.zip", folder + "/whole"), 0);
    EXPECT_EQ(fixtures::tree(folder + "/whole"), QStringList({"dir/", "dir/inner.txt"}));
    auto selected = FullExtractor::make(folder + "/in.zip");
    selected->setDestination(folder + "/selected");
    ASSERT_EQ(selected->extractEntry(entry, "inner.txt", true), 0);
    EXPECT_EQ(testsupport::readFile(folder + "/selected/inner.txt"), "inner");
}

// A hard link may only share the inode of a file the same run wrote.
TEST(HardLinks, LinkToAFileAlreadyThereIsRefused) {
    const QString folder = fixtures::freshFolder("hardlink");
    const QString destination = folder + "/dest";
    QDir().mkpath(destination + "/existing");
    testsupport::writeFile(destination + "/existing/secret.txt", "user's");
    ::chmod(QFile::encodeName(destination + "/existing/secret.txt").constData(), 0600);
    ASSERT_TRUE(writeRawTar(folder + "/in.tar", {{"own.txt", "mine"},
                                                 {"grab", {}, RawEntry::Hardlink, "existing/secret.txt"},
                                                 {"twin", {}, RawEntry::Hardlink, "own.txt"}}));
    for (bool rename : {false, true}) {
        EXPECT_EQ(extractAll(folder + "/in.tar", destination, rename), readerror::FileSkipped);
        struct stat secret;
        ASSERT_EQ(::stat(QFile::encodeName(destination + "/existing/secret.txt").constData(), &secret), 0);
        EXPECT_EQ(secret.st_nlink, 1u);
        EXPECT_EQ(secret.st_mode & 0777, 0600u);
        EXPECT_EQ(testsupport::readFile(destination + "/existing/secret.txt"), "user's");
    }
    EXPECT_FALSE(QFile::exists(destination + "/grab"));
    struct stat own, twin;
    ASSERT_EQ(::stat(QFile::encodeName(destination + "/own.txt").constData(), &own), 0);
    ASSERT_EQ(::stat(QFile::encodeName(destination + "/twin").constData(), &twin), 0);
    EXPECT_EQ(own.st_ino, twin.st_ino);
}

// Selected alone, a hard link gives what whole extraction gives: the file's content.
TEST(HardLinks, SelectedLinkEntryGetsTheContent) {
    const QString folder = fixtures::freshFolder("hardlink-preview");
    ASSERT_TRUE(
        writeRawTar(folder + "/in.tar", {{"own.txt", "mine"}, {"twin", {}, RawEntry::Hardlink, "own.txt"}}));
    auto extractor = FullExtractor::make(folder + "/in.tar");
    ASSERT_EQ(extractor->parser().parse(), 0);
    extractor->setDestination(folder + "/preview");
    ASSERT_EQ(extractor->extractEntry(extractor->parser().entries()[1], "twin", true), 0);
    EXPECT_EQ(testsupport::readFile(folder + "/preview/twin"), "mine");
}

QByteArray makeTar(const QList<RawEntry>& entries, const QString& path) {
    writeRawTar(path, entries);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A damaged header is read past: the entry after it is still written, the run is not 0.
TEST(Damage, DamagedTarHeaderLosesNothingAfterItAndIsNotSuccess) {
    const QString folder = fixtures::freshFolder("damaged");
    QByteArray tar =
        makeTar({{"first.txt", "1"}, {"second.txt", "2"}, {"third.txt", "3"}}, folder + "/in.tar");
    tar[1024 + 148] = '9'; // the second header's checksum field
    ASSERT_TRUE(testsupport::writeFile(folder + "/in.tar", tar));
    const int code = extractAll(folder + "/in.tar", folder + "/out");
    EXPECT_NE(code, 0);
    EXPECT_EQ(testsupport::readFile(folder + "/out/first.txt"), "1");
    EXPECT_EQ(testsupport::readFile(folder + "/out/third.txt"), "3");
}

// Data that fails fatally half way ends every kind of run with an error.
TEST(Damage, FatalDataReadNeverEndsWithZero) {
    const QString folder = fixtures::freshFolder("fatal");
    QByteArray noise(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 9));
    for (const char* filter : {"gzip", "lzip", "xz"}) {
        SCOPED_TRACE(filter);
        const QString archive = folder + "/in.tar." + filter;
        ASSERT_TRUE(fixtures::write(archive, {{"big.bin", noise}, {"after.txt", "x"}}, {"pax", filter}));
        QFile file(archive);
        ASSERT_TRUE(file.resize(file.size() / 2));
        int error = 0;
        auto extractor = SimpleExtractor::make(archive, &error);
        if (!extractor) { // the damage may show at the first look already
            EXPECT_NE(error, 0);
            continue;
        }
        extractor->setDestination(folder + "/out-" + filter);
        EXPECT_NE(extractor->run(), 0);
        auto visit = open(archive);
        EXPECT_NE(visit->run(), 0);
        auto tester = open(archive);
        tester->parse();
        if (!tester->entries().isEmpty()) {
            int code = 0;
            streamEntry(tester->parser(), tester->entries().first(), &code);
            EXPECT_NE(code, 0);
        }
    }
}

TEST(Damage, TruncatedSevenZipGivesTheSameCodeUnderAnyName) {
    const QString folder = fixtures::freshFolder("truncated7z");
    QByteArray noise(200000, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 31) ^ (i >> 7));
    ASSERT_TRUE(fixtures::write(folder + "/full.7z", {{"a.bin", noise}, {"b.txt", "bee"}}, {"7zip"}));
    QByteArray bytes = testsupport::readFile(folder + "/full.7z");
    bytes.truncate(bytes.size() - 40);
    QList<int> codes;
    for (const char* name : {"plain.7z", "crc-notes.7z", "password checksum.7z"}) {
        ASSERT_TRUE(testsupport::writeFile(folder + '/' + name, bytes));
        int error = 0;
        auto extractor = SimpleExtractor::make(folder + '/' + name, &error);
        codes.append(extractor ? extractor->parse() : error);
    }
    EXPECT_NE(codes[0], 0);
    EXPECT_EQ(codes, QList<int>({codes[0], codes[0], codes[0]}));
}

TEST(ErrorTable, NamesInMessagesDecideNothing) {
    struct Case {
        int errnum;
        const char* message;
        int code;
    };
    const Case cases[] = {
        {-1, "Truncated 7-Zip file body in 'crc-notes.7z'", readerror::BufferBoundary},
        {-1, "Can't open \"password.zip\": damaged header", readerror::DataCorruption},
        {ENOENT, "Failed to open 'crc.tar'", readerror::OpenFile},
        {ECANCELED, "Cancelled", readerror::Cancelled},
        {EILSEQ, "Damaged tar archive", readerror::DataCorruption},
        {-1, "ZIP bad CRC", readerror::Checksum},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reading::errorNumber(c.errnum, c.message), c.code) << c.message;
    EXPECT_EQ(reading::toolErrorNumber(2, "ERROR: /tmp/crc-notes.7z\nUnexpected end of archive\n",
                                       "/tmp/crc-notes.7z"),
              readerror::BufferBoundary);
}

// A GNU sparse file: read with its trailing hole, written with holes.
TEST(Sparse, SparseTarTestsCleanAndExtractsSparse) {
    const QString folder = fixtures::freshFolder("sparse");
    const QString source = folder + "/src/holes.bin";
    QDir().mkpath(folder + "/src");
    const qint64 size = qint64(64) << 20;
    {
        const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, size / 2), 6);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    ASSERT_EQ(
        testsupport::runTool("tar", {"--sparse", "-cf", folder + "/in.tar", "holes.bin"}, folder + "/src"),
        0);
    auto extractor = open(folder + "/in.tar");
    ASSERT_EQ(extractor->parse(), 0);
    ASSERT_EQ(extractor->entries().size(), 1);
    int code = -1;
    const QByteArray data = streamEntry(extractor->parser(), extractor->entries().first(), &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(data.size(), size);
    EXPECT_EQ(data.mid(size / 2, 6), "middle");
    EXPECT_EQ(data.back(), '\0');

    ASSERT_EQ(extractAll(folder + "/in.tar", folder + "/out"), 0);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/out/holes.bin").constData(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    EXPECT_LT(qint64(info.st_blocks) * 512, size / 8);
    EXPECT_EQ(testsupport::readFile(folder + "/out/holes.bin"), data);
}

} // namespace

namespace {

// A zip keeps a link's target as its data; extracted alone, as a preview does, the link
// still gets it.
TEST(Links, ZipSymbolicLinkExtractsAlone) {
    const QString folder = fixtures::freshFolder("ziplink");
    ASSERT_TRUE(fixtures::write(folder + "/in.zip",
                                {{"a.txt", "alpha"}, {"to-a", {}, fixtures::Item::Symlink, "a.txt"}}));
    auto extractor = FullExtractor::make(folder + "/in.zip");
    ASSERT_EQ(extractor->parser().parse(), 0);
    ASSERT_EQ(extractor->parser().entries().size(), 2);
    const EntryDictionary link = extractor->parser().entries()[1];
    ASSERT_TRUE(link.isLink());
    extractor->setDestination(folder + "/preview");
    ASSERT_EQ(extractor->extractEntry(link, "to-a", true), 0);
    EXPECT_EQ(QFile::symLinkTarget(folder + "/preview/to-a"), folder + "/preview/a.txt");
}

} // namespace

namespace {

struct StopAfter : ExtractorDelegate {
    int left;
    explicit StopAfter(int calls)
        : left(calls) {}
    bool shouldStop() override { return left-- <= 0; }
};

// However far a read has got, a stop request ends it with "cancelled" at the next point
// the layer has control, and nothing reports success.
TEST(Stop, EveryOperationEndsCancelledWhenAskedToStop) {
    const QString folder = fixtures::freshFolder("stop");
    const QString archive = folder + "/in.tar.gz";
    ASSERT_TRUE(fixtures::write(archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}}, {"pax", "gzip"}));
    for (int calls : {0, 1, 2}) {
        SCOPED_TRACE(calls);
        StopAfter parsing(calls), running(calls), extracting(calls);
        auto parsed = open(archive);
        parsed->setDelegate(&parsing);
        EXPECT_EQ(parsed->parse(), readerror::Cancelled);
        auto run = open(archive);
        run->setDelegate(&running);
        run->setDestination(folder + "/out");
        EXPECT_EQ(run->run(), readerror::Cancelled);
        auto full = FullExtractor::make(archive);
        ASSERT_EQ(full->parser().parse(), 0);
        const EntryDictionary last = full->parser().entries().last();
        full->setDestination(folder + "/full");
        full->setDelegate(&extracting);
        EXPECT_EQ(full->extractEntry(last, QString::number(calls), true), readerror::Cancelled);
    }
}

} // namespace
