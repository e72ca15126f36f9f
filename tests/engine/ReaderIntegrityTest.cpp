// Results that must not read as success when they are not: sizes that lie, entries
// that cannot be written, zips whose two directories disagree; and selected extraction,
// which must give what whole extraction gives for the same entries.
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace readerfixtures;

namespace {

void putLittle(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// Deflate data made of stored blocks: a valid stream without a compressor.
QByteArray storedDeflate(const QByteArray& data) {
    QByteArray out;
    qsizetype at = 0;
    do {
        const qsizetype length = qMin<qsizetype>(65535, data.size() - at);
        out += char(at + length == data.size() ? 1 : 0);
        putLittle(out, quint32(length), 2);
        putLittle(out, quint32(~length & 0xffff), 2);
        out += data.mid(at, length);
        at += length;
    } while (at < data.size());
    return out;
}

struct ZipEntry {
    QByteArray name;          // in the central directory
    QByteArray data;          // what the entry really holds
    qint64 declared = -1;     // the size both headers claim; -1: the real one
    bool deflated = true;
    QByteArray localName = {}; // in the local header; "" for the same name
};

// A zip written byte by byte, so that its headers can say what its data does not.
QByteArray zipOf(const QList<ZipEntry>& entries) {
    QByteArray file, directory;
    for (const ZipEntry& entry : entries) {
        const QByteArray packed = entry.deflated ? storedDeflate(entry.data) : entry.data;
        const quint32 size = quint32(entry.declared < 0 ? entry.data.size() : entry.declared);
        const QByteArray local = entry.localName.isEmpty() ? entry.name : entry.localName;
        auto fields = [&](const QByteArray& name) {
            QByteArray common;
            putLittle(common, 20, 2);
            putLittle(common, 0, 2);
            putLittle(common, entry.deflated ? 8 : 0, 2);
            putLittle(common, 0x5a210000, 4);
            putLittle(common, platform::reading::crc32(0, entry.data.constData(), entry.data.size()), 4);
            putLittle(common, quint32(packed.size()), 4);
            putLittle(common, size, 4);
            putLittle(common, quint32(name.size()), 2);
            putLittle(common, 0, 2);
            return common;
        };
        const quint32 offset = quint32(file.size());
        putLittle(file, 0x04034b50, 4);
        file += fields(local) + local + packed;
        putLittle(directory, 0x02014b50, 4);
        putLittle(directory, 0x031e, 2); // made on Unix
        directory += fields(entry.name);
        putLittle(directory, 0, 2 + 2 + 2);
        putLittle(directory, 0100644u << 16, 4);
        putLittle(directory, offset, 4);
        directory += entry.name;
    }
    QByteArray end;
    putLittle(end, 0x06054b50, 4);
    putLittle(end, 0, 4);
    putLittle(end, quint32(entries.size()), 2);
    putLittle(end, quint32(entries.size()), 2);
    putLittle(end, quint32(directory.size()), 4);
    putLittle(end, quint32(file.size()), 4);
    putLittle(end, 0, 2);
    return file + directory + end;
}

struct Outcome {
    qint32 test = -1;
    QStringList log;
    qint32 whole = -1;
    QStringList wholeTree;
    qint32 selected = -1;
    QStringList selectedTree;
};

// Tests the archive, then extracts it whole and with every top item selected, each into
// a fresh folder.
Outcome runAll(const QString& archive, const QString& name) {
    Outcome outcome;
    ZPExtractArchive reader;
    Recorder recorder;
    EXPECT_EQ(openAndList(reader, recorder, archive), 0);
    recorder.completions.clear();
    {
        LogCapture log;
        recorder.attach(reader);
        reader.test();
        outcome.log = log.lines();
    }
    const QString whole = freshFolder(name + QStringLiteral("-whole"));
    recorder.attach(reader);
    reader.extract(whole);
    const QString selected = freshFolder(name + QStringLiteral("-selected"));
    recorder.attach(reader);
    reader.extractItems(reader.root()->children(), selected);
    EXPECT_EQ(recorder.completions.size(), 3u);
    recorder.completions.resize(3, -1);
    outcome.test = recorder.completions[0];
    outcome.whole = recorder.completions[1];
    outcome.selected = recorder.completions[2];
    outcome.wholeTree = treeOf(whole);
    outcome.selectedTree = treeOf(selected);
    return outcome;
}

} // namespace

// Data shorter or longer than its headers say is the wrong-size code everywhere, and no
// file is left that looks whole; the entry after it is still written.
TEST(ReaderIntegrityTest, SizesThatLieAreWrongSizeAndLeaveNoFile) {
    const QByteArray twelve = "hello world\n";
    struct Case {
        const char* what;
        ZipEntry entry;
    };
    const Case cases[] = {
        {"deflated data ends before the declared size", {"lie.txt", twelve, 100000}},
        {"stored data ends before the declared size", {"lie.txt", twelve, 100000, false}},
        {"deflated data runs past the declared size", {"lie.txt", QByteArray(262150, 'A'), 10}},
    };
    const QString base = freshFolder(QStringLiteral("lying-sizes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = base + QStringLiteral("/lie.zip");
        ASSERT_TRUE(testsupport::writeFile(archive, zipOf({c.entry, {"after.txt", "after"}})));
        const Outcome outcome = runAll(archive, QStringLiteral("lying"));
        EXPECT_EQ(outcome.test, 18);
        EXPECT_TRUE(outcome.log.contains(QStringLiteral("Wrong size!"))) << outcome.log.join(u'|').toStdString();
        EXPECT_EQ(outcome.whole, 18);
        EXPECT_EQ(outcome.selected, 18);
        EXPECT_EQ(outcome.wholeTree, QStringList{QStringLiteral("after.txt")});
        EXPECT_EQ(outcome.selectedTree, QStringList{QStringLiteral("after.txt")});
    }
}

// An entry that carries data but has no name to be written under is a refusal, not a
// silent skip; the others are written.
TEST(ReaderIntegrityTest, DataUnderNoNameIsRefused) {
    const QString archive = freshFolder(QStringLiteral("nameless")) + QStringLiteral("/n.zip");
    ASSERT_TRUE(testsupport::writeFile(
        archive, zipOf({{".", "dot data", -1, false}, {"", "empty data", -1, false}, {"ok.txt", "fine", -1, false}})));
    ZPExtractArchive reader;
    Recorder recorder;
    reader.open(archive);
    recorder.attach(reader);
    const QString destination = freshFolder(QStringLiteral("nameless-out"));
    reader.extract(destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{12});
    EXPECT_EQ(treeOf(destination), QStringList{QStringLiteral("ok.txt")});
}

// Where the central directory names an entry other than its local header does, the
// listing, the test and both extractions go by one name: the one the listing shows.
TEST(ReaderIntegrityTest, ZipWhoseTwoDirectoriesDisagreeIsReadUnderOneName) {
    const QString archive = freshFolder(QStringLiteral("two-names")) + QStringLiteral("/t.zip");
    ASSERT_TRUE(testsupport::writeFile(
        archive, zipOf({{"central.txt", "data", -1, false, "local.txt"}, {"ok.txt", "fine", -1, false}})));
    const Outcome outcome = runAll(archive, QStringLiteral("two-names"));
    const QStringList listed = {QStringLiteral("central.txt"), QStringLiteral("ok.txt")};
    EXPECT_EQ(outcome.test, 0);
    EXPECT_EQ(outcome.whole, 0);
    EXPECT_EQ(outcome.wholeTree, listed);
    EXPECT_EQ(outcome.selected, 0);
    EXPECT_EQ(outcome.selectedTree, listed);
}

// Selected extraction of every top item is whole extraction: the same codes and the
// same files, whatever the archive holds.
TEST(ReaderIntegrityTest, SelectingEverythingGivesWhatWholeExtractionGives) {
    const QString base = freshFolder(QStringLiteral("same-as-whole"));
    struct Case {
        const char* what;
        QList<Entry> entries;
        qint32 code;
    };
    const Case cases[] = {
        {"a path through a link of the archive",
         {link(QStringLiteral("l"), QStringLiteral("/tmp")), file(QStringLiteral("l/x"), "through")},
         12},
        {"a chain of links",
         {link(QStringLiteral("a"), QStringLiteral("b")), link(QStringLiteral("b"), QStringLiteral("..")),
          file(QStringLiteral("a/escaped"), "x"), file(QStringLiteral("kept"), "k")},
         12},
        {"absolute names", {file(QStringLiteral("/abs/x"), "x"), file(QStringLiteral("rel/y"), "y")}, 12},
        {"duplicate links are renamed",
         {link(QStringLiteral("dup"), QStringLiteral("one")), link(QStringLiteral("dup"), QStringLiteral("two"))},
         0},
        {"duplicate files are renamed", {file(QStringLiteral("d.txt"), "1"), file(QStringLiteral("d.txt"), "2")}, 0},
        {"a hard link beside its file",
         {file(QStringLiteral("f"), "content"), hardLink(QStringLiteral("h"), QStringLiteral("f"))},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = base + QStringLiteral("/a.tar");
        QFile::remove(archive);
        ASSERT_TRUE(writeArchive(archive, "pax", c.entries));
        const Outcome outcome = runAll(archive, QStringLiteral("same"));
        EXPECT_EQ(outcome.whole, c.code);
        EXPECT_EQ(outcome.selected, c.code);
        EXPECT_EQ(outcome.selectedTree, outcome.wholeTree);
    }
}

// A relative destination is taken from the current folder once, never again below it.
TEST(ReaderIntegrityTest, SelectedExtractionIntoARelativeDestination) {
    const QString base = freshFolder(QStringLiteral("relative"));
    const QString archive = base + QStringLiteral("/r.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("d/f.txt"), "f")}));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    recorder.completions.clear();
    recorder.attach(reader);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    reader.extractItems(reader.root()->children(), QStringLiteral("DEST"));
    QDir::setCurrent(previous);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
    EXPECT_EQ(treeOf(base + QStringLiteral("/DEST")), (QStringList{QStringLiteral("d/"), QStringLiteral("d/f.txt")}));
}

// A hard link selected without its file gets the file's content.
TEST(ReaderIntegrityTest, SelectedHardLinkAloneGetsTheContent) {
    const QString base = freshFolder(QStringLiteral("lone-hard-link"));
    const QString archive = base + QStringLiteral("/h.tar");
    ASSERT_TRUE(writeArchive(archive, "pax",
                             {file(QStringLiteral("f"), "content"), hardLink(QStringLiteral("h"), QStringLiteral("f"))}));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    recorder.completions.clear();
    recorder.attach(reader);
    QList<ZPArchiveItemPtr> chosen;
    for (const ZPArchiveItemPtr& item : reader.root()->children())
        if (item->name() == u"h")
            chosen.append(item);
    ASSERT_EQ(chosen.size(), 1);
    const QString destination = base + QStringLiteral("/out");
    reader.extractItems(chosen, destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
    EXPECT_EQ(treeOf(destination), QStringList{QStringLiteral("h")});
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/h")), "content");
}
