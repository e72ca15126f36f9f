// Results that must not read as success when they are not: sizes that lie, entries
// that cannot be written, zip entries whose two headers disagree; and selected extraction,
// which must give what whole extraction gives for the same entries.
#include "Kelvra/engine/ZPExtractArchive.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace readerfixtures;

namespace {

// Deflate data made of stored blocks: a valid stream without a compressor.
QByteArray storedDeflate(const QByteArray& data) {
    QByteArray out;
    qsizetype at = 0;
    do {
        const qsizetype length = qMin<qsizetype>(65535, data.size() - at);
        out += char(at + length == data.size() ? 1 : 0);
        rawzip::put(out, quint64(length), 2);
        rawzip::put(out, quint64(~length & 0xffff), 2);
        out += data.mid(at, length);
        at += length;
    } while (at < data.size());
    return out;
}

// An entry deflated in stored blocks whose headers claim `declared` bytes (-1: the real size).
rawzip::Entry deflated(const QByteArray& name, const QByteArray& data, qint64 declared = -1) {
    return {.name = name, .data = data, .method = 8, .packed = storedDeflate(data), .declared = declared};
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
        rawzip::Entry entry;
    };
    const Case cases[] = {
        {"deflated data ends before the declared size", deflated("lie.txt", twelve, 100000)},
        {"stored data ends before the declared size",
         {.name = "lie.txt", .data = twelve, .declared = 100000}},
        {"deflated data runs past the declared size", deflated("lie.txt", QByteArray(262150, 'A'), 10)},
    };
    const QString base = freshFolder(QStringLiteral("lying-sizes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = base + QStringLiteral("/lie.zip");
        ASSERT_TRUE(
            testsupport::writeFile(archive, rawzip::zipOf({c.entry, deflated("after.txt", "after")})));
        const Outcome outcome = runAll(archive, QStringLiteral("lying"));
        EXPECT_EQ(outcome.test, 18);
        EXPECT_TRUE(outcome.log.contains(QStringLiteral("Wrong size!")))
            << outcome.log.join(u'|').toStdString();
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
        archive, rawzip::zipOf({{".", "dot data"}, {"", "empty data"}, {"ok.txt", "fine"}})));
    ZPExtractArchive reader;
    Recorder recorder;
    reader.open(archive);
    recorder.attach(reader);
    const QString destination = freshFolder(QStringLiteral("nameless-out"));
    reader.extract(destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{12});
    EXPECT_EQ(treeOf(destination), QStringList{QStringLiteral("ok.txt")});
}

// Where the central directory names an entry other than its local header does, that
// entry is damaged: the test and both extractions fail it and go on with the next entry,
// and the listing shows the directory's names.
TEST(ReaderIntegrityTest, ZipEntryWhoseTwoHeadersDisagreeIsDamaged) {
    const QString archive = freshFolder(QStringLiteral("two-names")) + QStringLiteral("/t.zip");
    ASSERT_TRUE(testsupport::writeFile(
        archive, rawzip::zipOf({{.name = "central.txt", .data = "data", .localName = "local.txt"},
                                {"ok.txt", "fine"}})));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    QStringList listed;
    for (const ZPArchiveItemPtr& item : reader.root()->children())
        listed.append(item->name());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("central.txt"), QStringLiteral("ok.txt")}));
    const Outcome outcome = runAll(archive, QStringLiteral("two-names"));
    EXPECT_EQ(outcome.test, 6);
    EXPECT_TRUE(outcome.log.contains(QStringLiteral("Unpacking failed!")))
        << outcome.log.join(u'|').toStdString();
    EXPECT_EQ(outcome.whole, 19);
    EXPECT_EQ(outcome.wholeTree, QStringList{QStringLiteral("ok.txt")});
    EXPECT_EQ(outcome.selected, 19);
    EXPECT_EQ(outcome.selectedTree, QStringList{QStringLiteral("ok.txt")});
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
         {link(QStringLiteral("dup"), QStringLiteral("one")),
          link(QStringLiteral("dup"), QStringLiteral("two"))},
         0},
        {"duplicate files are renamed",
         {file(QStringLiteral("d.txt"), "1"), file(QStringLiteral("d.txt"), "2")},
         0},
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
    EXPECT_EQ(treeOf(base + QStringLiteral("/DEST")),
              (QStringList{QStringLiteral("d/"), QStringLiteral("d/f.txt")}));
}

// A hard link selected without its file gets the file's content.
TEST(ReaderIntegrityTest, SelectedHardLinkAloneGetsTheContent) {
    const QString base = freshFolder(QStringLiteral("lone-hard-link"));
    const QString archive = base + QStringLiteral("/h.tar");
    ASSERT_TRUE(writeArchive(
        archive, "pax",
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
