/*
 * Lists archives of many shapes through ZPExtractArchive and checks the tree, its totals, the
 * result codes and the files the reader leaves on disk. A typical test writes an archive into a
 * fresh folder, lists it with openAndList, and compares describeChildren's lines with the expected
 * ones. The reader removes its unwrapped files on a worker, so tests wait for the global queue
 * before they look at the cache. Two tests change the disk limit, which is not tied to a reader,
 * and put it back through a local object's destructor.
 */
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace readerfixtures;

namespace {

// The tree as lines "path: files/folders original size", depth first in child order, so
// a test states the whole expected shape at once. Compressed sizes, which depend on the
// compressor, are checked as an invariant instead: every folder's totals are the sums
// over its children.
void describe(const ZPArchiveItemPtr& node, const QString& indent, QStringList& lines) {
    QString line = indent + node->name() + (node->isDir() ? QStringLiteral("/") : QString());
    if (node->isDir())
        line += QStringLiteral(" %1f %2d").arg(node->fileCount()).arg(node->dirCount());
    lines.append(line + QStringLiteral(" %1").arg(node->originalSize()));
    qint64 files = 0, folders = 0, original = 0, compressed = 0;
    for (const ZPArchiveItemPtr& child : node->children()) {
        EXPECT_EQ(child->parent(), node) << child->path().toStdString();
        describe(child, indent + QStringLiteral("  "), lines);
        // Totals roll up one level at a time. For a/b/c/file.txt, c counts 1 file and 0 folders, b
        // counts 1 and 0 + 1 = 1, and a counts 1 and 1 + 1 = 2.
        files += child->isDir() ? child->fileCount() : 1;
        folders += child->isDir() ? child->dirCount() + 1 : 0;
        original += child->originalSize();
        compressed += child->compressedSize();
    }
    // A file has no children, so its sums stay 0 and would not match its own sizes. Comparing
    // makes sense for folders alone.
    if (node->isDir()) {
        EXPECT_EQ(node->fileCount(), files) << line.toStdString();
        EXPECT_EQ(node->dirCount(), folders) << line.toStdString();
        EXPECT_EQ(node->originalSize(), original) << line.toStdString();
        EXPECT_EQ(node->compressedSize(), compressed) << line.toStdString();
    }
}

// Describes from the root, so the root's own totals are checked as well, then drops its line and
// one level of indent: "  a/ 1f 0d 2" becomes "a/ 1f 0d 2".
QStringList describeChildren(const ZPArchiveItemPtr& root) {
    QStringList lines;
    describe(root, QString(), lines);
    lines.removeFirst();
    for (QString& line : lines)
        line.remove(0, 2);
    return lines;
}

// The prefix keeps these folders apart from those that other tests make under the same short name.
// As with freshFolder, asking twice for one name empties it.
QString work(const QString& name) {
    return freshFolder(QStringLiteral("listing-") + name);
}

// Gives the permission bits, following links. A failed stat gives -1, which equals no real mode,
// so a missing path fails the comparison.
int mode(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// Folders come into being from the paths of the entries. A folder's own entry, early or late, must
// land on the node its path already has, and children keep the order in which they first appeared.
TEST(ReaderListingTest, PathsBuildFoldersWithRolledUpTotals) {
    struct Case {
        const char* what;
        QList<Entry> entries;
        QStringList expect;
    };
    const QByteArray hundred(100, 'x');
    const Case cases[] = {
        {"no folder entries: synthetic folders",
         {file(QStringLiteral("a/b/c/file.txt"), hundred)},
         {QStringLiteral("a/ 1f 2d 100"), QStringLiteral("  b/ 1f 1d 100"),
          QStringLiteral("    c/ 1f 0d 100"), QStringLiteral("      file.txt 100")}},
        {"folder listed after its file keeps one node",
         {file(QStringLiteral("a/b/f"), hundred), folder(QStringLiteral("a/b")), folder(QStringLiteral("a"))},
         {QStringLiteral("a/ 1f 1d 100"), QStringLiteral("  b/ 1f 0d 100"), QStringLiteral("    f 100")}},
        {"folders first, then files",
         {folder(QStringLiteral("d")), folder(QStringLiteral("d/e")), file(QStringLiteral("d/e/x"), "12"),
          file(QStringLiteral("top"), "1")},
         {QStringLiteral("d/ 1f 1d 2"), QStringLiteral("  e/ 1f 0d 2"), QStringLiteral("    x 2"),
          QStringLiteral("top 1")}},
        {"absolute names land under the root",
         {file(QStringLiteral("/x"), "1"), file(QStringLiteral("/a/y"), "22")},
         {QStringLiteral("x 1"), QStringLiteral("a/ 1f 0d 2"), QStringLiteral("  y 2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = work(QStringLiteral("tree")) + QStringLiteral("/t.zip");
        // Stored entries, so compressed sizes equal the sizes and the totals are exact.
        ASSERT_TRUE(writeArchive(archive, "zip", c.entries, nullptr, "zip:compression=store"));
        ZPExtractArchive reader;
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
        EXPECT_EQ(describeChildren(reader.root()), c.expect);
        // items() counts the archive's entries, not the nodes of the tree: the first case has one
        // entry but four nodes, three of them implied folders.
        EXPECT_EQ(reader.items(), c.entries.size());
    }
}

// The file's path creates a/b before the folder's own entry is read. That entry must then fill in
// the existing node rather than add a second one.
TEST(ReaderListingTest, FolderListedLateTakesItsDictionary) {
    const QString archive = work(QStringLiteral("late")) + QStringLiteral("/t.zip");
    ASSERT_TRUE(
        writeArchive(archive, "zip", {file(QStringLiteral("a/b/f"), "x"), folder(QStringLiteral("a/b"))}));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    const ZPArchiveItemPtr b = reader.dirItem(QStringLiteral("a/b"));
    ASSERT_TRUE(b);
    // Indexes count entries from 0: the file is 0 and the folder's late entry is 1. The time is
    // the fixed one that addEntry writes.
    EXPECT_EQ(b->index(), 1);
    EXPECT_EQ(b->modifyTime(), 1700000000);
    // No entry names "a" itself, so its node has no dictionary to take.
    EXPECT_TRUE(reader.dirItem(QStringLiteral("a"))->dict().isEmpty());
}

TEST(ReaderListingTest, TarOfCurrentFolderHasNoDotFolderAndNoDuplicates) {
    const QString base = work(QStringLiteral("dot"));
    QDir().mkpath(base + QStringLiteral("/src/sub"));
    testsupport::writeFile(base + QStringLiteral("/src/sub/x.txt"), "hello");
    testsupport::writeFile(base + QStringLiteral("/src/y.txt"), "abc");
    const QString archive = base + QStringLiteral("/dot.tar");
    // Archiving "." gives names such as "./", "./sub/" and "./y.txt". The leading dot must not
    // turn into a folder of its own.
    ASSERT_EQ(
        testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-cf"), archive, QStringLiteral("-C"),
                                                     base + QStringLiteral("/src"), QStringLiteral(".")}),
        0);
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    QStringList lines = describeChildren(reader.root());
    // tar stores files in the order the file system returns them, so the lines are sorted before
    // comparing. A space sorts ahead of letters, which puts the indented x.txt line first.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("  x.txt 5"), QStringLiteral("sub/ 1f 0d 5"),
                                  QStringLiteral("y.txt 3")}));
    EXPECT_EQ(reader.root()->fileCount(), 2);
    // One folder, sub: the entry for "." adds nothing to the root's count.
    EXPECT_EQ(reader.root()->dirCount(), 1);
}

// Of the six entries, __MACOSX with its content and both .DS_Store files get no node. They still
// count in progress and in items(), and sub/ totals the 2 bytes of c.txt without the skipped file
// beside it.
TEST(ReaderListingTest, ResourceDataAndDesktopFilesAreSkippedButCounted) {
    const QString archive = work(QStringLiteral("mac")) + QStringLiteral("/m.zip");
    ASSERT_TRUE(writeArchive(
        archive, "zip",
        {file(QStringLiteral("a.txt"), "a"), folder(QStringLiteral("__MACOSX")),
         file(QStringLiteral("__MACOSX/._a.txt"), "rsrc"), file(QStringLiteral(".DS_Store"), "d"),
         file(QStringLiteral("sub/.DS_Store"), "d"), file(QStringLiteral("sub/c.txt"), "cc")},
        nullptr, "zip:compression=store"));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    EXPECT_EQ(describeChildren(reader.root()),
              (QStringList{QStringLiteral("a.txt 1"), QStringLiteral("sub/ 1f 0d 2"),
                           QStringLiteral("  c.txt 2")}));
    // Positions count entries, skipped ones included, which is why the last report reaches 6 of 6.
    // The list is compared whole, so a report between the first and the last fails the test.
    const std::vector<std::pair<qint64, qint64>> positions = {{1, 6}, {6, 6}};
    EXPECT_EQ(recorder.progress, positions);
    EXPECT_EQ(reader.items(), 6);
}

// The inner tar is written while the stream is listed, byte for byte what the stream
// decodes to (the end marker and the padding after it included), whether the parser
// writes it or a writer thread beside it does (gzip and multi-block xz); the entry of
// 9 MB goes round the ring of decoded blocks more than once.
TEST(ReaderListingTest, CompressedTarsAreListedInOnePassBesideTheirInnerTar) {
    struct Case {
        const char* fileName;
        const char* filter;
        const char* options;
    };
    const Case cases[] = {{"x.tar.gz", "gzip", nullptr},    {"y.tgz", "gzip", nullptr},
                          {"z.tar.xz", "xz", nullptr},      {"m.tar.xz", "xz", "xz:threads=2"},
                          {"w.tar.bz2", "bzip2", nullptr},  {"v.tar.zst", "zstd", nullptr},
                          {"u.tzst", "zstd", nullptr}};
    QByteArray big(9 << 20, 'b');
    // Puts a changing letter at every 4099th byte. That odd step drifts against power-of-two block
    // sizes, so a block written twice or out of order shows up in the comparison with the plain
    // tar.
    for (qsizetype at = 0; at < big.size(); at += 4099)
        big[at] = char('a' + at % 23);
    const QList<Entry> entries = {folder(QStringLiteral("d")), file(QStringLiteral("d/f"), "data"),
                                  file(QStringLiteral("d/big"), big)};
    // The reference is the same entries written without a filter. Fixed times in the headers are
    // what let it match the decoded stream byte for byte.
    const QString plain = work(QStringLiteral("plain")) + QStringLiteral("/plain.tar");
    ASSERT_TRUE(writeArchive(plain, "pax", entries));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString base = work(QStringLiteral("two"));
        const QString archive = base + u'/' + QLatin1String(c.fileName);
        ASSERT_TRUE(writeArchive(archive, "pax", entries, c.filter, c.options));
        const QString cache = base + QStringLiteral("/cache");
        ZPExtractArchive reader;
        // Set before listing, because the inner tar is written during it. The cache folder does
        // not exist yet: the reader creates it, and its mode is checked below.
        reader.setTempDir(QUrl::fromLocalFile(cache));
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
        EXPECT_TRUE(reader.isNeedSubOrdane());
        // The folder's total is 4 + 9437184 = 9437188 bytes.
        EXPECT_EQ(describeChildren(reader.root()),
                  (QStringList{QStringLiteral("d/ 2f 0d 9437188"), QStringLiteral("  f 4"),
                               QStringLiteral("  big 9437184")}));
        EXPECT_EQ(reader.items(), 3);
        // The slash matters: without it, a sibling folder whose name merely begins with "cache"
        // would pass.
        EXPECT_TRUE(reader.tempOrgingPath().startsWith(cache + u'/'));
        EXPECT_EQ(testsupport::readFile(reader.tempOrgingPath()), testsupport::readFile(plain));
        // The description keeps naming the archive the user opened, even though a file in the
        // cache now stands in for its content.
        EXPECT_EQ(reader.descriptions()->path(), archive);
        // The unpacked content must be open to its owner alone: 0700 on the cache and on the
        // folder around the tar, 0600 on the tar itself.
        EXPECT_EQ(mode(cache), 0700);
        EXPECT_EQ(mode(QFileInfo(reader.tempOrgingPath()).path()), 0700);
        EXPECT_EQ(mode(reader.tempOrgingPath()), 0600);
    }
}

// An inner tar that would pass the disk's limit is given up part way and removed: the
// listing goes on from the stream, and what follows reads the archive itself.
TEST(ReaderListingTest, InnerTarPastTheDiskLimitIsGivenUpAndTheArchiveStreamed) {
    const QList<Entry> entries = {file(QStringLiteral("a/data"), QByteArray(1 << 20, 'd')),
                                  file(QStringLiteral("a/b/note.txt"), "note")};
    const QString plain = work(QStringLiteral("limit-plain")) + QStringLiteral("/plain.tar");
    ASSERT_TRUE(writeArchive(plain, "pax", entries));
    // The plain tar has the same length as the inner tar, which puts the cases exactly on the
    // boundary: size - 1 is refused and size is accepted.
    const qint64 size = QFileInfo(plain).size();
    struct Restore {
        // Runs even when an ASSERT leaves the test early. Otherwise the small limit would stay in
        // force for the tests that follow.
        ~Restore() { platform::reading::UnwrapListing::setDiskLimit(-1); }
    } restore;
    // The elements of the braced list must share one tuple type, so the 0 is spelled qint64(0). A
    // plain int would not compile beside `size`.
    for (const auto& [what, limit, kept] : {std::tuple{"no room at all", qint64(0), false},
                                            std::tuple{"one byte short", size - 1, false},
                                            std::tuple{"room for all of it", size, true}}) {
        SCOPED_TRACE(what);
        platform::reading::UnwrapListing::setDiskLimit(limit);
        const QString base = work(QStringLiteral("limit"));
        const QString archive = base + QStringLiteral("/data.tar.gz");
        ASSERT_TRUE(writeArchive(archive, "pax", entries, "gzip"));
        const QString cache = base + QStringLiteral("/cache");
        ZPExtractArchive reader;
        reader.setTempDir(QUrl::fromLocalFile(cache));
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
        EXPECT_EQ(describeChildren(reader.root()),
                  (QStringList{QStringLiteral("a/ 2f 1d 1048580"), QStringLiteral("  data 1048576"),
                               QStringLiteral("  b/ 1f 0d 4"), QStringLiteral("    note.txt 4")}));
        // Both signs of an inner tar must agree: the flag and a path that is not empty.
        EXPECT_EQ(reader.isNeedSubOrdane(), kept);
        EXPECT_EQ(!reader.tempOrgingPath().isEmpty(), kept);
        ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000)); // a given-up inner tar goes on a worker
        const QStringList cached = treeOf(cache);
        // The filter matches ".tar" anywhere in a relative path, so a folder with it in its name
        // counts as well as a file. Zero hits mean that nothing of a given-up tar is left.
        EXPECT_EQ(cached.filter(QStringLiteral(".tar")).size(), kept ? 2 : 0) << cached.join(u' ').toStdString();

        recorder.completions.clear();
        recorder.attach(reader);
        // Extraction must give the same files from the kept inner tar and from the compressed
        // archive read again.
        reader.extract(base + QStringLiteral("/out"));
        EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
        EXPECT_EQ(treeOf(base + QStringLiteral("/out")),
                  QStringList({"a/", "a/b/", "a/b/note.txt", "a/data"}));
        recorder.completions.clear();
        recorder.attach(reader);
        // A selected item lands directly in the destination under its own name, without its
        // parents: a/b/note.txt arrives as picked/b/note.txt.
        reader.extractItems({reader.dirItem(QStringLiteral("a/b"))}, base + QStringLiteral("/picked"));
        EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
        EXPECT_EQ(testsupport::readFile(base + QStringLiteral("/picked/b/note.txt")), QByteArray("note"));
    }
}

// Zeros take no room in the inner tar (a small archive can hold gigabytes of them): an
// inner tar of zeros far past the limit is kept, and reads back as the stream decoded,
// holes and all.
TEST(ReaderListingTest, ZerosInTheInnerTarAreHolesOutsideTheLimit) {
    const QList<Entry> entries = {file(QStringLiteral("zeros"), QByteArray(8 << 20, '\0')),
                                  file(QStringLiteral("tail"), "end")};
    const QString base = work(QStringLiteral("holes"));
    const QString plain = base + QStringLiteral("/plain.tar");
    const QString archive = base + QStringLiteral("/zeros.tar.gz");
    ASSERT_TRUE(writeArchive(plain, "pax", entries));
    ASSERT_TRUE(writeArchive(archive, "pax", entries, "gzip"));
    struct Restore {
        ~Restore() { platform::reading::UnwrapListing::setDiskLimit(-1); }
    } restore;
    // 1 MB, against 8 MB of zeros in the tar. Were zeros counted, the inner tar would be given up
    // and the path checked below would be empty.
    platform::reading::UnwrapListing::setDiskLimit(1 << 20);
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    EXPECT_EQ(describeChildren(reader.root()), (QStringList{QStringLiteral("zeros 8388608"), QStringLiteral("tail 3")}));
    ASSERT_FALSE(reader.tempOrgingPath().isEmpty());
    // Holes read back as zeros, so a plain read compares the full content, whichever way it is
    // stored.
    EXPECT_EQ(testsupport::readFile(reader.tempOrgingPath()), testsupport::readFile(plain));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(reader.tempOrgingPath()).constData(), &info), 0);
    // st_blocks counts units of 512 bytes really allocated, whatever the file system's block size.
    // The file's length is over 8 MB, so staying under 1 MB shows that the zeros take no room.
    EXPECT_LT(qint64(info.st_blocks) * 512, 1 << 20);

    // Read back through its holes, the inner tar gives every byte.
    recorder.completions.clear();
    recorder.attach(reader);
    reader.extract(base + QStringLiteral("/out"));
    EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
    // Compared inside EXPECT_TRUE so that a failure does not print two arrays of 8 MB.
    EXPECT_TRUE(testsupport::readFile(base + QStringLiteral("/out/zeros")) == QByteArray(8 << 20, '\0'));
    EXPECT_EQ(testsupport::readFile(base + QStringLiteral("/out/tail")), QByteArray("end"));
}

// What the stream holds decides how it is listed, whatever its name says: another
// format is listed from the unwrapped file as before, and a stream that breaks off ends
// the listing with its code and leaves no partial inner tar.
TEST(ReaderListingTest, CompressedStreamsThatHoldNoWholeTar) {
    const QString base = work(QStringLiteral("odd"));
    const QString cache = base + QStringLiteral("/cache");
    const QList<Entry> entries = {file(QStringLiteral("k.txt"), "abc"), file(QStringLiteral("l.txt"), "de")};
    const QString cpio = base + QStringLiteral("/c.tar.gz");
    // The name promises a tar, but the gzip stream holds a cpio archive.
    ASSERT_TRUE(writeArchive(cpio, "cpio", entries, "gzip"));
    const QString truncated = base + QStringLiteral("/t.tar.gz");
    ASSERT_TRUE(writeArchive(truncated, "pax", {file(QStringLiteral("r"), QByteArray(400000, 'r'))}, "gzip"));
    QByteArray bytes = testsupport::readFile(truncated);
    // Cuts the compressed file in half, so the gzip stream stops in the middle of its data.
    ASSERT_TRUE(testsupport::writeFile(truncated, bytes.left(bytes.size() / 2)));
    const QString text = base + QStringLiteral("/words.tgz");
    ASSERT_TRUE(writeArchive(text, "raw", {file(QStringLiteral("words"), "just words, no archive")}, "gzip"));

    // One reader lists the three archives in turn, so nothing from one of them may show in the
    // next: the empty trees below follow a listing that had two files.
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(cache));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, cpio), 0);
    EXPECT_EQ(describeChildren(reader.root()), (QStringList{QStringLiteral("k.txt 3"), QStringLiteral("l.txt 2")}));
    // The cpio archive is listed from its unwrapped file, so that file must still be there once
    // the listing is done.
    EXPECT_TRUE(QFileInfo(reader.tempOrgingPath()).isFile());

    EXPECT_NE(openAndList(reader, recorder, truncated), 0);
    EXPECT_TRUE(reader.root()->children().isEmpty());
    // The cpio's unwrap folder and the broken stream's go on a worker.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
    EXPECT_TRUE(treeOf(readerFolderIn(cache)).filter(QStringLiteral(".tar")).isEmpty());

    // The same code that an uncompressed text file gets in FilesThatAreNoArchiveGiveTheirCodes.
    EXPECT_EQ(openAndList(reader, recorder, text), 10);
    EXPECT_TRUE(reader.root()->children().isEmpty());
}

TEST(ReaderListingTest, UnwrapFoldersAreRemovedByTheReader) {
    const QString base = work(QStringLiteral("cleanup"));
    const QString archive = base + QStringLiteral("/big.tar.gz");
    ASSERT_TRUE(writeArchive(archive, "pax", {file(QStringLiteral("f"), "data")}, "gzip"));
    const QString cache = base + QStringLiteral("/cache");
    QDir().mkpath(cache);
    // Looks the reader's folder up again on each call, because it may not exist yet or may already
    // be gone. Either way the result is an empty list.
    auto unwrapped = [&] {
        const QString own = readerFolderIn(cache);
        return own.isEmpty() ? QStringList() : QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    {
        ZPExtractArchive reader;
        reader.setTempDir(QUrl::fromLocalFile(cache));
        Recorder recorder;
        // Folders go on a worker: each check waits for it.
        for (int round = 0; round < 3; ++round) {
            // Every listing unwraps the archive again. The folder of the round before must go, so
            // one remains after each round rather than one more each time.
            ASSERT_EQ(openAndList(reader, recorder, archive), 0);
            ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
            const QStringList folders = unwrapped();
            ASSERT_EQ(folders.size(), 1) << "round " << round << ": " << folders.join(u' ').toStdString();
            // The inner tar takes the archive's name without ".gz".
            EXPECT_TRUE(QFileInfo::exists(readerFolderIn(cache) + u'/' + folders.front() + QStringLiteral("/big.tar")));
        }
        // Opening is enough to drop the unwrapped file, with no listing after it.
        reader.open(archive);
        ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
        EXPECT_TRUE(unwrapped().isEmpty()) << "open: removes the last unwrap folder";
        // Unwraps once more, so the destructor at the end of this block has a folder to remove.
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    }
    // The wait belongs after the block, since the destructor's removal also runs on the worker.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
    EXPECT_TRUE(QDir(cache).isEmpty()) << "the reader removes its folders when it goes away";
}

TEST(ReaderListingTest, ReaderWithoutCacheUnwrapsIntoAPrivateTemporaryFolder) {
    const QString base = work(QStringLiteral("nocache"));
    const QString archive = base + QStringLiteral("/n.tgz");
    ASSERT_TRUE(writeArchive(archive, "pax", {file(QStringLiteral("f"), "data")}, "gzip"));
    // Without a cache folder, the reader must neither change the current folder nor leave anything
    // in it. Both are noted here and compared once the reader is gone.
    const QString before = QDir::currentPath();
    const QStringList currentBefore = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QString privateFolder;
    {
        ZPExtractArchive reader;
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
        EXPECT_EQ(reader.root()->fileCount(), 1);
        // Goes up two levels from the inner tar: first to the folder that holds it, then to the
        // reader's private folder, which must lie in the system's temporary folder.
        privateFolder = QFileInfo(QFileInfo(reader.tempOrgingPath()).path()).path();
        EXPECT_TRUE(privateFolder.startsWith(QDir::tempPath()));
        EXPECT_EQ(mode(privateFolder), 0700);
    }
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), currentBefore);
}

// Only the folder's name ends in .tgz. The file itself is a zip, so it needs no unwrapping and no
// inner file appears.
TEST(ReaderListingTest, ZipInsideAFolderNamedLikeACompressedTarIsListedDirectly) {
    const QString folder = work(QStringLiteral("named")) + QStringLiteral("/a.tgz");
    QDir().mkpath(folder);
    const QString archive = folder + QStringLiteral("/inner.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("k.txt"), "abc")}));
    ZPExtractArchive reader;
    // Needs a name other than "named": asking for that one again would delete the archive just
    // written.
    reader.setTempDir(QUrl::fromLocalFile(work(QStringLiteral("named-cache"))));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    EXPECT_FALSE(reader.isNeedSubOrdane());
    EXPECT_EQ(reader.tempOrgingPath(), QString());
    EXPECT_EQ(reader.root()->fileCount(), 1);
}

// Results the tests tell apart: 21 for an empty file, 10 for content that is no archive and 11 for
// a path with no file. The name ends in .TGZ in every case, and none may end with an unwrapped
// file.
TEST(ReaderListingTest, FilesThatAreNoArchiveGiveTheirCodes) {
    struct Case {
        const char* what;
        QByteArray content;
        bool create;
        qint32 expect;
    };
    const Case cases[] = {
        {"empty file", QByteArray(), true, 21},
        {"text file", QByteArray("just some words\nand a second line\n"), true, 10},
        {"missing file", QByteArray(), false, 11},
        {"upper-case TGZ text file is read directly", QByteArray("not gzip"), true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied each round, so the missing-file case really finds nothing left
        // from the case before it.
        const QString path = work(QStringLiteral("codes")) + QStringLiteral("/file.TGZ");
        if (c.create) {
            ASSERT_TRUE(testsupport::writeFile(path, c.content));
        }
        ZPExtractArchive reader;
        Recorder recorder;
        EXPECT_EQ(openAndList(reader, recorder, path), c.expect);
        EXPECT_TRUE(reader.root()->children().isEmpty());
        EXPECT_FALSE(reader.isNeedSubOrdane());
    }
}

// A zip encrypts the data of its entries but leaves names and sizes readable, so listing has no
// need of the password.
TEST(ReaderListingTest, EncryptedZipListsWithoutAskingForThePassword) {
    const QString base = work(QStringLiteral("enc"));
    const QString zip = base + QStringLiteral("/e.zip");
    ASSERT_TRUE(writeArchive(zip, "zip", {file(QStringLiteral("secret.txt"), "top secret")}, nullptr,
                             "zip:encryption=aes256", "pw"));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, zip), 0);
    // openAndList does not reset this counter, so it covers open() as well as the listing.
    EXPECT_EQ(recorder.passwordRequests, 0);
    EXPECT_TRUE(reader.descriptions()->isEncrypt());
    EXPECT_EQ(reader.root()->fileCount(), 1);
    const QString plain = base + QStringLiteral("/plain.zip");
    ASSERT_TRUE(writeArchive(plain, "zip", {file(QStringLiteral("open.txt"), "for all")}));
    // The same reader goes on to a plain archive, which shows that the encrypted flag is not
    // carried over.
    ASSERT_EQ(openAndList(reader, recorder, plain), 0);
    EXPECT_FALSE(reader.descriptions()->isEncrypt()) << "the next archive starts unencrypted";
}

TEST(ReaderListingTest, ListingAgainGivesTheSameTreeAndClearsThePassword) {
    const QString archive = work(QStringLiteral("again")) + QStringLiteral("/s.zip");
    ASSERT_TRUE(writeArchive(archive, "zip",
                             {folder(QStringLiteral("a")), file(QStringLiteral("a/1"), QByteArray(3000, 'a')),
                              file(QStringLiteral("a/2"), QByteArray(5000, 'b'))}));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    const QStringList first = describeChildren(reader.root());
    // A password left from earlier work must not survive opening and listing again, even for the
    // same archive.
    reader.setPassword(QStringLiteral("left over"));
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    EXPECT_EQ(describeChildren(reader.root()), first);
    EXPECT_EQ(reader.password(), QString());
    const ZPArchiveDescription& summary = *reader.descriptions();
    EXPECT_EQ(summary.path(), archive);
    EXPECT_EQ(summary.fileCount(), 2);
    EXPECT_EQ(summary.dirCount(), 1);
    // 3000 + 5000 bytes; the folder entry adds nothing.
    EXPECT_EQ(summary.originalSize(), 8000);
    EXPECT_FALSE(summary.isSolid());
    EXPECT_FALSE(summary.isEncrypt());
    EXPECT_EQ(summary.modifyTime(), ZPExtractArchive::getFileModificationDateString(archive));
}

TEST(ReaderListingTest, DelegatesAreCalledOnTheListingThread) {
    const QString archive = work(QStringLiteral("thread")) + QStringLiteral("/t.zip");
    ASSERT_TRUE(
        writeArchive(archive, "zip", {file(QStringLiteral("a"), "1"), file(QStringLiteral("b"), "2")}));
    ZPExtractArchive reader;
    Recorder recorder;
    // Attached and opened on the test's own thread, so only buildFileTree() runs on the other one.
    // A delegate call made by open() would add this thread's id and fail the checks below.
    recorder.attach(reader);
    reader.open(archive);
    std::thread::id worker;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        reader.buildFileTree();
        done = true;
    });
    const bool finished = testsupport::waitUntil([&] { return done.load(); }, 10000);
    // Joined before any ASSERT can return, because destroying a std::thread that is still joinable
    // ends the program. The join also makes `worker` and the recorder's vectors readable here.
    thread.join();
    ASSERT_TRUE(finished);
    // One completion per listing and no password for a plain zip leave two progress reports: three
    // calls for two entries.
    ASSERT_EQ(recorder.threads.size(), 3u);
    for (const std::thread::id& id : recorder.threads)
        EXPECT_EQ(id, worker);
}

TEST(ReaderListingTest, UniquePathSkipsEveryTakenName) {
    const QString base = work(QStringLiteral("unique"));
    for (const char* taken : {"a.txt", "a (1).txt", "data", "x.tar.gz", ".profile"})
        testsupport::writeFile(base + u'/' + QLatin1String(taken), "t");
    // A dangling link has no target, so an existence check that follows links would call the name
    // free. It is taken all the same, and the result must avoid it.
    ASSERT_EQ(
        ::symlink("/nonexistent/target", QFile::encodeName(base + QStringLiteral("/dangling")).constData()),
        0);
    struct Case {
        const char* given;
        const char* expect;
    };
    // The number goes before the last extension and climbs until a name is free: "a.txt" and "a
    // (1).txt" exist, so "a (2).txt" is next. A leading dot starts no extension, so ".profile"
    // gets its number at the end.
    const Case cases[] = {{"free.txt", "free.txt"},     {"a.txt", "a (2).txt"},
                          {"data", "data (1)"},         {"x.tar.gz", "x.tar (1).gz"},
                          {"dangling", "dangling (1)"}, {".profile", ".profile (1)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ZPExtractArchive::uniquePathForBasePath(base + u'/' + QLatin1String(c.given)),
                  base + u'/' + QLatin1String(c.expect));
    }
}

TEST(ReaderListingTest, ModificationDateTextOrTheReason) {
    const QString path = work(QStringLiteral("date")) + QStringLiteral("/f");
    testsupport::writeFile(path, "x");
    // A leap day with a one-digit month and second checks the zero padding. The time is local, as
    // is the text expected below.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::LocalTime);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // setFileTime needs an open file, and closing it before the text is read keeps later changes
    // to the time out of the way.
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ZPExtractArchive::getFileModificationDateString(path), QStringLiteral("2024-02-29 13:45:07"));
    // A file that cannot be read gives a text starting with "Error: " where the date would be, not
    // an empty string.
    EXPECT_TRUE(ZPExtractArchive::getFileModificationDateString(path + QStringLiteral("-missing"))
                    .startsWith(QStringLiteral("Error: ")));
}

TEST(ReaderListingTest, DeeplyNestedPathsListInFull) {
    // One file 20,000 folders deep, its folders implied (zip), or with the deepest and
    // the top one listed as well (pax). The cost of a listing must follow the total
    // length of the names, not the square of the depth.
    constexpr int depth = 20000;
    // Joins 20,000 names "d" with slashes, a path of 2 * 20000 - 1 = 39999 characters.
    QString folderPath = QStringLiteral("d");
    for (int level = 1; level < depth; ++level)
        folderPath += QStringLiteral("/d");
    const QString filePath = folderPath + QStringLiteral("/deep.txt");
    const struct {
        const char* format;
        QList<Entry> entries;
    } cases[] = {{"zip", {file(filePath, "bottom")}},
                 {"pax", {file(filePath, "bottom"), folder(folderPath), folder(QStringLiteral("d"))}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString archive = freshFolder(QStringLiteral("deep")) + QStringLiteral("/deep.") + c.format;
        ASSERT_TRUE(writeArchive(archive, c.format, c.entries));
        ZPExtractArchive reader;
        Recorder recorder;
        ASSERT_EQ(openAndList(reader, recorder, archive), 0);
        ZPArchiveItemPtr node = reader.root();
        int levels = 0;
        // Walks down in a loop, because describe() calls itself once per level and would go 20,000
        // calls deep here. The walk stops at the deepest folder, whose single child is the file.
        while (node->children().size() == 1 && node->children().first()->isDir()) {
            node = node->children().first();
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        ASSERT_EQ(node->children().size(), 1);
        EXPECT_EQ(node->children().first()->path(), filePath);
        EXPECT_EQ(node->path(), folderPath);
        EXPECT_EQ(node->name(), QStringLiteral("d"));
        // Two characters less, "/d", is the path of the folder above.
        EXPECT_EQ(node->parent()->path(), folderPath.chopped(2));
        EXPECT_EQ(reader.root()->fileCount(), 1);
        // The count is the same in both cases: the two folders that pax lists as entries are
        // already implied by the file's path.
        EXPECT_EQ(reader.root()->dirCount(), depth);
        EXPECT_EQ(reader.root()->originalSize(), 6);
        // Looking up the full path must return the very node the walk reached, not another one
        // with equal values.
        EXPECT_EQ(reader.dirItem(folderPath), node);
    }
}
