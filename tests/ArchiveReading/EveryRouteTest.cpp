// Hand-made archives whose damage, or whose names, show only where every route of the
// reader keeps to the same rules: each archive is listed, tested, extracted whole and
// extracted in part, and each operation must end with the code of the damage and write
// what is whole, whichever backend reads it.
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/support/TestSupport.h"

#include <QMap>

#include <functional>
#include <string>

#include <dirent.h>
#include <gtest/gtest.h>

using namespace platform;

using Files = QMap<QByteArray, QByteArray>; // relative path as bytes, content

// Names and contents in failures as short quoted text, bytes that are no ASCII escaped.
static void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.left(40).toPercentEncoding("/.() ").constData()
         << (bytes.size() > 40 ? "...\"" : "\"");
}

static void PrintTo(const Files& files, std::ostream* out) {
    *out << '{';
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        PrintTo(file.key(), out);
        *out << ": ";
        PrintTo(file.value(), out);
        *out << (std::next(file) == files.cend() ? "" : ", ");
    }
    *out << '}';
}

namespace {

void collect(const QByteArray& root, const QByteArray& prefix, Files* files) {
    DIR* dir = ::opendir((root + prefix).constData());
    while (dirent* item = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (item->d_type == DT_DIR)
            collect(root, prefix + name + '/', files);
        else
            files->insert(prefix + name, testsupport::readBytes(root + prefix + name));
    }
    if (dir)
        ::closedir(dir);
}

Files filesIn(const QString& folder) {
    Files files;
    collect(reading::nameBytes(folder) + '/', {}, &files);
    return files;
}

// What each operation gave: its code and, for the extractions, the files written.
struct Outcome {
    int listed = -1;
    QList<QByteArray> names; // as listed
    int tested = -1;         // the run's code, else the first failed entry's
    int passed = 0;          // entries read whole with their checksums right
    int whole = -1;
    Files wholeFiles;
    int selected = -1;
    Files selectedFiles;
};

// Reads every entry as the reader's test does, from the run's own pass.
class Tester : public ExtractorDelegate {
public:
    SimpleExtractor* extractor = nullptr;
    int firstFailure = 0;
    int passed = 0;
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        EntryStream stream(extractor->parser(), entry);
        int code = stream.open();
        if (code == 0)
            code = stream.readToEnd();
        if (code == 0 && !stream.checksumCorrect())
            code = readerror::Checksum;
        if (code == 0)
            ++passed;
        else if (firstFailure == 0)
            firstFailure = code;
        return false;
    }
};

void list(const QString& archive, Outcome* got, QHash<QByteArray, qint32>* indexes) {
    auto extractor = SimpleExtractor::make(archive, &got->listed);
    if (!extractor)
        return;
    got->listed = extractor->parse();
    for (const EntryDictionary& entry : extractor->entries()) {
        got->names.append(reading::nameBytes(entry.name()));
        indexes->insert(got->names.last(), entry.index());
    }
}

void test(const QString& archive, Outcome* got) {
    auto extractor = SimpleExtractor::make(archive, &got->tested);
    if (!extractor)
        return;
    Tester tester;
    tester.extractor = extractor.get();
    extractor->setDelegate(&tester);
    got->tested = extractor->run();
    if (got->tested == 0)
        got->tested = tester.firstFailure;
    got->passed = tester.passed;
}

// Extracts into `folder`: the whole archive, or only the entries `places` names (as the
// reader's selected extraction does, each under its own name).
int extract(const QString& archive, const QString& folder, const QHash<qint32, QString>& places) {
    int code = 0;
    auto extractor = SimpleExtractor::make(archive, &code);
    if (!extractor)
        return code;
    extractor->setDestination(folder);
    extractor->setAlwaysRename(true);
    extractor->setExtractSubArchives(true);
    extractor->setSelection(places);
    return extractor->run();
}

Outcome readEveryWay(const QString& archive, const QList<QByteArray>& select, const QString& out) {
    Outcome got;
    QHash<QByteArray, qint32> indexes;
    list(archive, &got, &indexes);
    test(archive, &got);
    got.whole = extract(archive, out + "/whole", {});
    got.wholeFiles = filesIn(out + "/whole");
    QHash<qint32, QString> places;
    for (const QByteArray& name : select)
        if (indexes.contains(name))
            places.insert(indexes.value(name), reading::decodeEntryName(name.constData(), name.size()));
    // Nothing listed to select: the selection is made of names no entry has.
    if (places.isEmpty())
        places.insert(-2, QStringLiteral("none"));
    got.selected = extract(archive, out + "/selected", places);
    got.selectedFiles = filesIn(out + "/selected");
    return got;
}

struct Case {
    std::string what;
    QString name; // the archive's file name
    QByteArray bytes;
    QList<QByteArray> select;
    Outcome expected;
};

void expectOutcome(const Outcome& got, const Outcome& expected) {
    EXPECT_EQ(got.listed, expected.listed);
    if (!expected.names.isEmpty()) {
        EXPECT_EQ(got.names, expected.names);
    }
    EXPECT_EQ(got.tested, expected.tested);
    EXPECT_EQ(got.passed, expected.passed);
    EXPECT_EQ(got.whole, expected.whole);
    EXPECT_EQ(got.wholeFiles, expected.wholeFiles);
    EXPECT_EQ(got.selected, expected.selected);
    EXPECT_EQ(got.selectedFiles, expected.selectedFiles);
}

void runCases(const QString& folderName, const QList<Case>& cases) {
    const QString folder = fixtures::freshFolder(folderName);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = folder + "/out-" + QString::number(++round);
        const QString archive = out + "-" + c.name;
        ASSERT_TRUE(testsupport::writeFile(archive, c.bytes));
        expectOutcome(readEveryWay(archive, c.select, out), c.expected);
    }
}

const QByteArray composed = "caf\xc3\xa9.txt";
const QByteArray decomposed = "cafe\xcc\x81.txt";

// A tar block of 512 bytes: one header of ustar's layout, checksum and all.
QByteArray tarHeader(const QByteArray& name, qint64 size, char type) {
    QByteArray header(512, '\0');
    const auto put = [&header](qsizetype at, const QByteArray& field) {
        std::copy(field.cbegin(), field.cend(), header.begin() + at);
    };
    put(0, name);
    put(100, "0000644");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14707454400"); // 2023
    header[156] = type;
    put(257, QByteArray("ustar", 6) + "00"); // the magic with its NUL, and the version
    put(148, "        ");
    int sum = 0;
    for (char byte : header)
        sum += quint8(byte);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    return header;
}

QByteArray padded(const QByteArray& data) {
    return data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

// A pax record: its own length in decimal, the keyword, the value, a line feed.
QByteArray paxRecord(const QByteArray& keyword, const QByteArray& value) {
    const QByteArray body = ' ' + keyword + '=' + value + '\n';
    qsizetype length = body.size() + 1;
    while (QByteArray::number(length).size() + body.size() != length)
        ++length;
    return QByteArray::number(length) + body;
}

// A pax tar of files whose names only their pax headers hold, written here: libarchive's
// writer composes the names it stores.
QByteArray paxTar(const Files& files) {
    QByteArray tar;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QByteArray records = paxRecord("path", file.key());
        tar += tarHeader("PaxHeader/file", records.size(), 'x') + padded(records);
        tar += tarHeader("file", file.value().size(), '0') + padded(file.value());
    }
    return tar + QByteArray(1024, '\0');
}

QByteArray gzipped(const QByteArray& data) {
    const QString path = fixtures::freshFolder("gzip") + "/data.gz";
    if (!fixtures::write(path, {{"data", data}}, {"raw", "gzip"}))
        return {};
    return testsupport::readFile(path);
}

// A 7z of two small files, made by the tool.
QByteArray sevenZip() {
    const QString folder = fixtures::freshFolder("7z");
    if (!testsupport::writeFile(folder + "/in/a.txt", "alpha") ||
        !testsupport::writeFile(folder + "/in/b.txt", "beta") ||
        testsupport::runTool("7zz", {"a", "-t7z", "-mx=0", folder + "/two.7z", "a.txt", "b.txt"},
                             folder + "/in") != 0)
        return {};
    return testsupport::readFile(folder + "/two.7z");
}

// The 7z with its signature header giving the header's size as `size`, its CRC made right.
QByteArray withNextHeaderSize(QByteArray archive, quint64 size) {
    for (int i = 0; i < 8; ++i)
        archive[20 + i] = char(size >> (8 * i));
    const quint32 crc = reading::crc32(0, archive.constData() + 12, 20);
    for (int i = 0; i < 4; ++i)
        archive[8 + i] = char(crc >> (8 * i));
    return archive;
}

// Listed, tested and extracted (whole or in part) as cut: nothing of it is known.
const Outcome nothingKnown = {readerror::BufferBoundary, {}, readerror::BufferBoundary, 0,
                              readerror::BufferBoundary, {}, readerror::BufferBoundary, {}};

// An ISO 9660 image of three files of 100 kB, made by libarchive's writer.
QByteArray isoImage(Files* files) {
    const QString path = fixtures::freshFolder("iso") + "/three.iso";
    QList<fixtures::Item> items;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        items.append({name, fixtures::mixedContent(100000, unsigned(name[0]))});
        files->insert(name, items.last().data);
    }
    if (!fixtures::write(path, items, {"iso9660"}))
        return {};
    return testsupport::readFile(path);
}

// The image up to the end of its volume descriptors (the set's terminator, type 255).
qsizetype descriptorsEnd(const QByteArray& image) {
    for (qsizetype sector = 16; (sector + 1) * 2048 <= image.size(); ++sector) {
        if (image.mid(sector * 2048, 6) == QByteArray(1, '\xff') + "CD001")
            return (sector + 1) * 2048;
    }
    return 0;
}

// Deflate data of one stored block: a valid stream without a compressor.
QByteArray storedDeflate(const QByteArray& data) {
    QByteArray out(1, char(1));
    rawzip::put(out, quint64(data.size()), 2);
    rawzip::put(out, quint64(~data.size() & 0xffff), 2);
    return out + data;
}

rawzip::Entry deflated(const QByteArray& name, const QByteArray& data, const QByteArray& after = {}) {
    return {.name = name, .data = data, .method = 8, .packed = storedDeflate(data) + after};
}

// `count` stored entries, each one's data the next one's local header and all that
// follows it, the first local header at `at`: the construction of an overlap bomb. Only
// the first is written as an entry; the others' records point into its data.
QList<rawzip::Entry> overlapBomb(int count, qint64 at, QList<QByteArray>* names) {
    QList<rawzip::Entry> entries(count);
    QByteArray data = QByteArray(1000, 'X');
    for (int i = count - 1; i >= 0; --i) {
        entries[i] = {.name = "bomb-" + QByteArray::number(i).rightJustified(2, '0') + ".bin", .data = data};
        data = rawzip::localPart(entries[i]);
    }
    for (int i = 0; i < count; ++i) {
        entries[i].offset = at;
        entries[i].inFile = i == 0;
        at += 30 + entries[i].name.size();
        names->append(entries[i].name);
    }
    return entries;
}

// An entry only libarchive decodes: bzip2.
rawzip::Entry bzip2Entry(const QByteArray& name, const QByteArray& data) {
    const QString path = fixtures::freshFolder("bzip2") + "/data.bz2";
    if (!fixtures::write(path, {{"data", data}}, {"raw", "bzip2"}))
        return {};
    return {.name = name, .data = data, .method = 12, .packed = testsupport::readFile(path)};
}

// The ways a zip reaches the reader: as written; beside an entry whose data libarchive
// decodes; with its directory's records in another order than their local headers; behind
// a self-extracting program whose bytes its offsets do not count.
enum Route { AsWritten = 1, BesideLibarchiveData = 2, OutOfOrder = 4, BehindAStub = 8, EveryRoute = 15 };

struct ZipCase {
    const char* what;
    QList<rawzip::Entry> entries;
    QList<QByteArray> select;
    Outcome expected;
    std::function<QByteArray(const QByteArray&)> change = {}; // what is made of the written zip
    int routes = EveryRoute;
};

QList<Case> onEveryRoute(const QList<ZipCase>& zips) {
    const rawzip::Entry extra = bzip2Entry("z.txt", "decoded by libarchive");
    const QByteArray stub = "#!/bin/sh\nexec unzip \"$0\"\n" + QByteArray(4000, '\x7f');
    QList<Case> cases;
    for (const ZipCase& zip : zips) {
        const auto finish = [&zip](const QByteArray& bytes) {
            return zip.change ? zip.change(bytes) : bytes;
        };
        Outcome beside = zip.expected;
        if (!beside.names.isEmpty())
            beside.names.append(extra.name);
        ++beside.passed;
        beside.wholeFiles.insert(extra.name, extra.data);
        const std::string what = zip.what;
        if (zip.routes & AsWritten)
            cases.append({what, "zip.zip", finish(rawzip::zipOf(zip.entries)), zip.select, zip.expected});
        if (zip.routes & BesideLibarchiveData)
            cases.append({what + ", beside an entry libarchive decodes", "beside.zip",
                          finish(rawzip::zipOf(zip.entries + QList<rawzip::Entry>{extra})), zip.select,
                          beside});
        if (zip.routes & OutOfOrder)
            cases.append({what + ", its directory out of order", "reversed.zip",
                          finish(rawzip::zipOf(zip.entries, true)), zip.select, zip.expected});
        if (zip.routes & BehindAStub)
            cases.append({what + ", behind a stub", "stub.zip", stub + finish(rawzip::zipOf(zip.entries)),
                          zip.select, zip.expected});
    }
    return cases;
}

QByteArray cutInside(const QByteArray& zip, const QByteArray& signature, qsizetype kept) {
    return zip.left(zip.indexOf(signature) + kept);
}

// The zip with its end record counting one record more than its directory holds.
QByteArray countingOneMore(QByteArray zip) {
    const qsizetype end = zip.size() - 22;
    for (const qsizetype field : {end + 8, end + 10}) {
        const int count = (quint8(zip[field]) | quint8(zip[field + 1]) << 8) + 1;
        zip[field] = char(count & 0xFF);
        zip[field + 1] = char(count >> 8);
    }
    return zip;
}

} // namespace

// Every zip is checked alike, whichever way it reaches the reader and whoever decodes its
// data: an entry whose local header is not its record's, whose bytes are another entry's,
// or whose packed data holds more than its stream, fails alone, and the entries around it
// are read; a zip that has lost its end record is read as far as its local headers go and
// ends as cut.
TEST(EveryRoute, ZipChecksHoldOnEveryRoute) {
    const rawzip::Entry ok{"ok.txt", "fine"};
    const rawzip::Entry doctored{.name = "first.txt",
                                 .data = "doctored",
                                 .method = 8,
                                 .packed = storedDeflate("doctored"),
                                 .localMethod = 0};
    QList<QByteArray> bombNames = {doctored.name};
    const QList<rawzip::Entry> bomb = overlapBomb(20, rawzip::localPart(doctored).size(), &bombNames);
    const QByteArray text = fixtures::mixedContent(3000, 7);
    const Files okFile = {{"ok.txt", "fine"}};
    const Files both = {{"a.txt", text}, {"ok.txt", "fine"}};
    const int damaged = readerror::DiskStructure, wrongSize = readerror::VerificationFailed,
              cut = readerror::BufferBoundary;
    // A bad entry, then ok.txt: the bad one fails every operation that reads it.
    const auto badThenOk = [&](const QByteArray& name, int code) {
        return Outcome{0, {name, "ok.txt"}, code, 1, code, okFile, 0, okFile};
    };
    const Outcome cutShort = {cut, {"a.txt", "ok.txt"}, cut, 2, cut, both, cut, okFile};
    const QList<ZipCase> zips = {
        {"sound",
         {deflated("a.txt", text), ok},
         {"ok.txt"},
         {0, {"a.txt", "ok.txt"}, 0, 2, 0, both, 0, okFile}},
        {"a doctored first entry in front of an overlap bomb",
         QList<rawzip::Entry>{doctored} + bomb,
         {bomb.last().name},
         {0, bombNames, damaged, 0, damaged, {}, damaged, {}}},
        {"a first local header whose method is not its record's",
         {doctored, ok},
         {"ok.txt"},
         badThenOk("first.txt", damaged)},
        {"a bad first local header, its name running its data into the directory",
         {{.name = "bad.txt", .data = "bad", .localNameLength = 65535}, ok},
         {"ok.txt"},
         badThenOk("bad.txt", damaged)},
        {"a local header of another name",
         {{.name = "central.txt", .data = "data", .localName = "CENTRAL.TXT"}, ok},
         {"ok.txt"},
         badThenOk("central.txt", damaged)},
        {"a local header of another size",
         {{.name = "sized.txt", .data = "sized", .localDeclared = 4}, ok},
         {"ok.txt"},
         badThenOk("sized.txt", damaged)},
        {"68 bytes after a deflate stream's end",
         {deflated("t.txt", text, QByteArray(68, '\0')), ok},
         {"ok.txt"},
         badThenOk("t.txt", wrongSize)},
        {"a byte after a deflate stream's end",
         {deflated("t.txt", text, "x"), ok},
         {"ok.txt"},
         badThenOk("t.txt", wrongSize)},
        {"a directory of fewer records than its end record counts",
         {deflated("a.txt", text), ok},
         {"ok.txt"},
         {damaged, {"a.txt", "ok.txt"}, damaged, 2, damaged, both, damaged, okFile},
         countingOneMore},
        // A cut removes the end record, and with it a stub's zip: no reader would find it.
        {"cut 1 byte into its end record",
         {deflated("a.txt", text), ok},
         {"ok.txt"},
         cutShort,
         [](const QByteArray& zip) { return zip.chopped(1); },
         EveryRoute & ~BehindAStub},
        {"cut 20 bytes into its end record",
         {deflated("a.txt", text), ok},
         {"ok.txt"},
         cutShort,
         [](const QByteArray& zip) { return zip.chopped(20); },
         EveryRoute & ~BehindAStub},
        {"cut inside its directory",
         {deflated("a.txt", text), ok},
         {"ok.txt"},
         cutShort,
         [](const QByteArray& zip) { return cutInside(zip, QByteArray("PK\1\2", 4), 10); },
         EveryRoute & ~BehindAStub},
        {"cut inside the last entry's data",
         {ok, deflated("a.txt", text)},
         {"ok.txt"},
         {cut, {"ok.txt", "a.txt"}, cut, 1, cut, okFile, cut, okFile},
         [](const QByteArray& zip) { return cutInside(zip, QByteArray("PK\1\2", 4), -100); },
         AsWritten | OutOfOrder},
    };
    runCases("zip-routes", onEveryRoute(zips));
}

// An image shorter than its volume descriptor says is cut: cut before its directory, it
// has nothing to list, where libarchive took its empty system area for an empty tar; cut
// later, it gives the files before the cut, and every operation ends as cut, where one
// cut in the padding after its files read as whole.
TEST(EveryRoute, IsoImageShorterThanItsVolumeIsCut) {
    Files files;
    const QByteArray image = isoImage(&files);
    ASSERT_GT(descriptorsEnd(image), 0);
    const qsizetype inB = image.indexOf(files.value("b.bin").left(64)) + 50000;
    const qsizetype afterC = image.indexOf(files.value("c.bin").left(64)) + 100000;
    ASSERT_GT(inB, 50000);
    ASSERT_LT(afterC + 2048, image.size()) << "the writer pads the volume";
    const int cut = readerror::BufferBoundary;
    const Files a = {{"a.bin", files.value("a.bin")}};
    runCases("iso-cut", {
                            {"whole", "whole.iso", image, {"a.bin"}, {0, {}, 0, 4, 0, files, 0, a}},
                            {"cut before its directory",
                             "descriptors.iso",
                             image.left(descriptorsEnd(image)),
                             {"a.bin"},
                             nothingKnown},
                            {"cut in the second file",
                             "in-b.iso",
                             image.left(inB),
                             {"a.bin"},
                             {cut, {}, cut, 2, cut, a, cut, a}},
                            {"cut after its last file",
                             "after-c.iso",
                             image.left(afterC + 2048),
                             {"a.bin"},
                             {cut, {}, cut, 4, cut, files, cut, a}},
                        });
}

// A 7z whose signature header puts its header past the file's end has nothing left to
// list: it is cut, however it came to be so, and no operation ends with 0.
TEST(EveryRoute, SevenZipHeaderPastTheEndIsCut) {
    const QByteArray archive = sevenZip();
    ASSERT_FALSE(archive.isEmpty());
    runCases("7z-cut",
             {
                 {"sound",
                  "sound.7z",
                  archive,
                  {"b.txt"},
                  {0,
                   {"a.txt", "b.txt"},
                   0,
                   2,
                   0,
                   {{"a.txt", "alpha"}, {"b.txt", "beta"}},
                   0,
                   {{"b.txt", "beta"}}}},
                 {"cut 10 bytes short", "cut.7z", archive.left(archive.size() - 10), {"b.txt"}, nothingKnown},
                 {"a header size of 2^32-1",
                  "size32.7z",
                  withNextHeaderSize(archive, 0xFFFFFFFFu),
                  {"b.txt"},
                  nothingKnown},
                 {"a header size of 2^64-1",
                  "size64.7z",
                  withNextHeaderSize(archive, ~quint64(0)),
                  {"b.txt"},
                  nothingKnown},
             });
}

// Names a pax header stores keep their bytes: composed and decomposed forms of one name
// are two entries, listed, tested and written each under its own name, whether the tar is
// read from its file or decoded on the way.
TEST(EveryRoute, PaxNamesKeepTheirBytes) {
    const Files twins = {{composed, "composed"}, {decomposed, "decomposed"}};
    const QByteArray tar = paxTar(twins);
    const Outcome read = {0, {decomposed, composed}, 0, 2, 0, twins, 0, {{decomposed, "decomposed"}}};
    // A file ahead of them puts the first one's pax header at the end of the first MiB, so
    // a decoder hands it out in two blocks.
    Files behind = twins;
    behind.insert("a.bin", QByteArray(1046528, 'a'));
    Outcome readBehind = read;
    readBehind.names.prepend("a.bin");
    readBehind.passed = 3;
    readBehind.wholeFiles = behind;
    runCases("pax-names", {
                              {"pax tar", "twins.tar", tar, {decomposed}, read},
                              {"pax tar, gzip", "twins.tar.gz", gzipped(tar), {decomposed}, read},
                              {"pax tar, gzip, a header across decoded blocks",
                               "behind.tar.gz",
                               gzipped(paxTar(behind)),
                               {decomposed},
                               readBehind},
                          });

    // The browser lists a compressed tar while it unwraps it, from the decoded blocks.
    const QString folder = fixtures::freshFolder("pax-unwrapped");
    ASSERT_TRUE(testsupport::writeFile(folder + "/twins.tar.gz", gzipped(tar)));
    reading::UnwrapListing listing(folder + "/twins.tar.gz", folder + "/twins.tar");
    ASSERT_EQ(listing.run(), 0);
    QList<QByteArray> names;
    for (const EntryDictionary& entry : listing.takeEntries())
        names.append(reading::nameBytes(entry.name()));
    EXPECT_EQ(names, read.names);
}
