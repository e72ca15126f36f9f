/*
 * Builds archives with hostile entry names, or plants links in the destination, then runs whole
 * extraction, selected extraction and preview and inspects the disk afterwards. Sandbox supplies
 * the folders: a destination and an "outside" folder next to it, under one base. A test writes its
 * archive, takes the snapshot, runs the reader and then compares, and that order matters because
 * the archive lies in the watched base folder. The completion codes in the Recorder show whether
 * entries were skipped, and the sound entries show whether the run carried on past the bad ones.
 */
#include "Kelvra/engine/ZPExtractArchive.h"
#include "tests/ArchiveReading/HangGuard.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace readerfixtures;

// Entry names are outside input: whatever an archive holds, every operation writes only
// inside its destination, and an entry that would not is skipped with 12.
namespace {

// The destination and the outside folder are siblings, so an entry that climbs one level out of
// the destination lands directly in base, where the comparison with baseBefore finds it.
struct Sandbox {
    QString base;
    QString destination;
    QString outside;
    QString archive;
    QStringList baseBefore;

    explicit Sandbox(const QString& name) {
        base = freshFolder(name);
        destination = base + QStringLiteral("/dest");
        outside = base + QStringLiteral("/outside");
        QDir().mkpath(destination);
        QDir().mkpath(outside);
        // Only the path is set here. Each test writes the archive itself.
        archive = base + QStringLiteral("/evil.tar");
    }
    // Records the direct children of base. It must be called after the archive is written and
    // before the reader runs; earlier, the archive itself would count as an escaped file.
    void snapshot() {
        baseBefore = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
    // Base is compared by the names directly in it, while the outside folder is searched by treeOf
    // and must be empty. A test that puts something into the outside folder needs checks of its
    // own.
    void expectNothingOutside() const {
        EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), baseBefore);
        EXPECT_TRUE(treeOf(outside).isEmpty()) << treeOf(outside).join(u' ').toStdString();
    }
};

// The order matters: the link a/out comes before the file that would be written through it. For
// "a/../../escaped-inner" the first ".." leads back to the destination and the second to base,
// giving base/escaped-inner. The last entry lies in the same folder as the refused link, and shows
// that refusals neither end the run nor spoil that folder.
QList<Entry> maliciousEntries(const Sandbox& box) {
    return {file(QStringLiteral("ok.txt"), "fine"),
            file(QStringLiteral("../escaped-dots"), "x"),
            file(box.base + QStringLiteral("/escaped-absolute"), "x"),
            file(QStringLiteral("a/../../escaped-inner"), "x"),
            link(QStringLiteral("a/out"), box.outside),
            file(QStringLiteral("a/out/through-link"), "x"),
            hardLink(QStringLiteral("a/hard"), QStringLiteral("../escaped-dots")),
            file(QStringLiteral("a/kept.txt"), "kept")};
}

} // namespace

TEST(ReaderSafetyTest, MaliciousNamesNeverLeaveTheDestination) {
    struct Case {
        const char* what;
        bool selected;
    };
    for (const Case& c :
         {Case{"whole extraction", false}, Case{"selected extraction of every top item", true}}) {
        SCOPED_TRACE(c.what);
        Sandbox box(QStringLiteral("malicious"));
        ASSERT_TRUE(writeArchive(box.archive, "pax", maliciousEntries(box)));
        box.snapshot();
        ZPExtractArchive reader;
        Recorder recorder;
        // The listing comes first because the selected extraction takes its items from the tree.
        // It reports a completion of its own, which is cleared so that only the extraction's code
        // is compared.
        ASSERT_EQ(openAndList(reader, recorder, box.archive), 0);
        recorder.completions.clear();
        recorder.attach(reader);
        if (c.selected)
            reader.extractItems(reader.root()->children(), box.destination);
        else
            reader.extract(box.destination);
        // Several entries are skipped, yet the run reports 12 once.
        EXPECT_EQ(recorder.completions, std::vector<qint32>{12});
        box.expectNothingOutside();
        EXPECT_EQ(testsupport::readFile(box.destination + QStringLiteral("/ok.txt")), "fine");
        EXPECT_EQ(testsupport::readFile(box.destination + QStringLiteral("/a/kept.txt")), "kept");
    }
}

TEST(ReaderSafetyTest, LinksAlreadyInTheDestinationAreNeverWrittenThrough) {
    Sandbox box(QStringLiteral("planted"));
    ASSERT_TRUE(writeArchive(box.archive, "pax",
                             {file(QStringLiteral("planted/x"), "x"), file(QStringLiteral("dangling"), "y"),
                              file(QStringLiteral("ok.txt"), "fine")}));
    // With this link followed, the entry planted/x would be written as outside/x.
    ASSERT_EQ(::symlink(QFile::encodeName(box.outside).constData(),
                        QFile::encodeName(box.destination + QStringLiteral("/planted")).constData()),
              0);
    // The target doesn't exist. Creating a file through such a link would make the target, so a
    // write shows up as a new file in the outside folder.
    const QString missing = box.outside + QStringLiteral("/made-through-dangling");
    ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(),
                        QFile::encodeName(box.destination + QStringLiteral("/dangling")).constData()),
              0);
    box.snapshot();
    // Both passes use the same box, so the selected extraction meets whatever the whole extraction
    // left in the destination.
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "whole");
        ZPExtractArchive reader;
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, box.archive), 0);
        recorder.completions.clear();
        recorder.attach(reader);
        if (selected)
            reader.extractItems(reader.root()->children(), box.destination);
        else
            reader.extract(box.destination);
        ASSERT_EQ(recorder.completions.size(), 1u);
        // Either code is accepted, since the rule tested is where data ends up and not whether an
        // entry in the way of a link is skipped. The link to the folder must survive in both
        // cases.
        EXPECT_TRUE(recorder.completions[0] == 0 || recorder.completions[0] == 12) << recorder.completions[0];
        box.expectNothingOutside();
        EXPECT_TRUE(QFileInfo(box.destination + QStringLiteral("/planted")).isSymLink());
    }
}

TEST(ReaderSafetyTest, PreviewOfAnEscapingEntryStaysInTheCache) {
    Sandbox box(QStringLiteral("preview-escape"));
    ASSERT_TRUE(writeArchive(box.archive, "pax", maliciousEntries(box)));
    box.snapshot();
    // The destination serves as the cache, so a preview climbing one level out of it would land in
    // base, which the snapshot covers.
    const QString cache = box.destination;
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(cache));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, box.archive), 0);
    std::vector<ZPArchiveItemPtr> files;
    std::vector<ZPArchiveItemPtr> pending{reader.root()};
    // Walks the tree with a stack instead of recursion: folders go back on the stack, everything
    // else is collected for previewing.
    while (!pending.empty()) {
        const ZPArchiveItemPtr node = pending.back();
        pending.pop_back();
        for (const ZPArchiveItemPtr& child : node->children())
            (child->isDir() ? pending : files).push_back(child);
    }
    for (const ZPArchiveItemPtr& item : files) {
        SCOPED_TRACE(item->path().toStdString());
        recorder.attach(reader);
        reader.previewItem(item);
        // A refused preview may leave no temporary file, so the place is checked only where one is
        // named. It must lie directly in the reader's own folder, with no part of the entry's path
        // kept.
        if (!item->tempFileURL().isEmpty()) {
            EXPECT_EQ(QFileInfo(item->tempFileURL().toLocalFile()).path(), readerFolderIn(cache));
        }
    }
    // One completion for each preview plus the listing's own, which this test doesn't clear.
    EXPECT_EQ(recorder.completions.size(), files.size() + 1);
    box.expectNothingOutside();
}

// A NUL inside a name cuts it where the system reads it: "..<NUL>a" would be "..", and a
// name of NUL alone the folder itself. Such entries are refused by every operation, which
// ends, and the sound entry beside them is written.
TEST(ReaderSafetyTest, NamesHoldingNulBytesAreRefusedEverywhere) {
    // The lengths are given because a QByteArray built from a plain literal would end at the first
    // NUL. Cut at its NULs, the first name reads "sub/../../x.txt", which climbs from the
    // destination into its parent. The two "x" names differ from a plain "x" only by their NUL.
    const QList<rawzip::Entry> entries = {{QByteArray("sub/..\0a/..\0b/x.txt", 20), "climbs"},
                                          {QByteArray("\0", 1), "nul alone"},
                                          {QByteArray("x\0", 2), "first x"},
                                          {QByteArray("x\0", 2), "second x"},
                                          {"ok.txt", "fine"}};
    for (const char* operation : {"whole", "selected", "preview"}) {
        SCOPED_TRACE(operation);
        Sandbox box(QStringLiteral("nul-names"));
        // The destination lies inside `outside`: a climbing write lands there.
        box.destination = box.outside + QStringLiteral("/dest");
        QDir().mkpath(box.destination);
        box.archive = box.base + QStringLiteral("/nul.zip");
        ASSERT_TRUE(testsupport::writeFile(box.archive, rawzip::zipOf(entries)));
        box.snapshot();
        ZPExtractArchive reader;
        reader.setTempDir(QUrl::fromLocalFile(box.destination));
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, box.archive), 0);
        recorder.completions.clear();
        recorder.attach(reader);
        // These names could send a run into an endless loop, so the guard is in place before any
        // operation starts.
        HangGuard guard(60);
        if (QLatin1String(operation) == QLatin1String("whole")) {
            reader.extract(box.destination);
        } else if (QLatin1String(operation) == QLatin1String("selected")) {
            reader.extractItems(reader.root()->children(), box.destination);
        } else {
            // Each preview completes by itself, so this branch yields several codes: 0 is allowed
            // among them for the sound entry, while the two extractions must report 12.
            for (const ZPArchiveItemPtr& item : reader.root()->children())
                if (!item->isDir())
                    reader.previewItem(item);
        }
        ASSERT_FALSE(recorder.completions.empty());
        for (const qint32 code : recorder.completions)
            EXPECT_TRUE(code == 12 || (QLatin1String(operation) == QLatin1String("preview") && code == 0))
                << code;
        // A name cut at its NULs would have put x.txt here, beside dest.
        EXPECT_EQ(QDir(box.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("dest")});
        EXPECT_EQ(QDir(box.base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  box.baseBefore);
        // Previews put their files in the reader's folder inside this same destination, so the
        // exact tree is checked for the extractions alone. No "sub/" may be left behind either.
        if (QLatin1String(operation) != QLatin1String("preview")) {
            EXPECT_EQ(treeOf(box.destination), QStringList{QStringLiteral("ok.txt")});
        }
    }
}
