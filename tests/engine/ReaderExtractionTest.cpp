/*
 * Runs ZPExtractArchive on small archives written on the spot and compares the completion codes,
 * the files in the destination and the copies in the cache with what is expected. Most tests list
 * the archive through Listed, attach the recorder, start one operation and read the results
 * straight after the call, since the operation has completed by the time it returns. The recorder
 * keeps its reports across operations, so a test either clears them in between or counts them as a
 * running total. Work that is handed to the global queue or to the main thread has to be waited
 * for before its effect is checked.
 */
#include "Kelvra/engine/RunningWork.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace readerfixtures;

namespace {

// The listed node at `path` (a file or a folder).
ZPArchiveItemPtr find(const ZPExtractArchive& reader, const QString& path) {
    // The walk below starts only when dirItem() has no node for the path, as for a file.
    if (const ZPArchiveItemPtr folder = reader.dirItem(path))
        return folder;
    // Depth first with an explicit stack. The child pushed last is looked at first, which would
    // decide the result if two nodes had the same path.
    std::vector<ZPArchiveItemPtr> pending{reader.root()};
    while (!pending.empty()) {
        const ZPArchiveItemPtr node = pending.back();
        pending.pop_back();
        // The root is never returned from here, but its children are still pushed.
        if (node->path() == path && !node->isRoot())
            return node;
        for (const ZPArchiveItemPtr& child : node->children())
            pending.push_back(child);
    }
    // ADD_FAILURE() marks the test as failed without ending it, so the caller gets a blank item
    // that it can go on with, not a null pointer.
    ADD_FAILURE() << "no item " << path.toStdString();
    return std::make_shared<ZPArchiveItem>();
}

// A reader whose archive is already listed, together with the recorder that watches it. The
// archive must exist when this is built; a test may remove it afterwards, because the listed tree
// stays in memory.
struct Listed {
    ZPExtractArchive reader;
    Recorder recorder;
    explicit Listed(const QString& archive) {
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed listing is recorded and the test runs on.
        EXPECT_EQ(openAndList(reader, recorder, archive), 0);
        // The listing's own reports are dropped, so that the counts below start from zero.
        recorder.completions.clear();
        recorder.progress.clear();
    }
    // Extracts the nodes at `paths` and returns the completion code, or -1 if none was reported.
    // Completions are not cleared here, unlike in extract(): a second call on the same object
    // would count two and fail unless the test clears them first.
    qint32 extractItems(const QStringList& paths, const QString& destination) {
        QList<ZPArchiveItemPtr> chosen;
        for (const QString& path : paths)
            chosen.append(find(reader, path));
        recorder.attach(reader);
        reader.extractItems(chosen, destination);
        EXPECT_EQ(recorder.completions.size(), 1u);
        return recorder.completions.empty() ? -1 : recorder.completions.back();
    }
    // Extracts the whole archive and may be called repeatedly, since it clears the completions
    // first. Progress is not cleared and adds up over the runs.
    qint32 extract(const QString& destination) {
        recorder.completions.clear();
        recorder.attach(reader);
        reader.extract(destination);
        EXPECT_EQ(recorder.completions.size(), 1u);
        return recorder.completions.empty() ? -1 : recorder.completions.back();
    }
};

} // namespace

TEST(ReaderExtractionTest, WholeExtractionTwiceKeepsTheFirstCopy) {
    const QString base = freshFolder(QStringLiteral("whole"));
    const QString archive = base + QStringLiteral("/w.zip");
    ASSERT_TRUE(writeArchive(archive, "zip",
                             {folder(QStringLiteral("top")), file(QStringLiteral("top/f.txt"), "inner"),
                              file(QStringLiteral("r.txt"), "root file")}));
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(destination);
    Listed listed(archive);
    ASSERT_EQ(listed.extract(destination), 0);
    ASSERT_FALSE(listed.recorder.progress.empty());
    // Each report is a pair of work done and total. Equality is allowed, since the last report may
    // reach the total.
    for (const auto& [done, total] : listed.recorder.progress)
        EXPECT_TRUE(done >= 0 && done <= total) << done << " of " << total;
    const QStringList first = treeOf(destination);
    EXPECT_EQ(first,
              (QStringList{QStringLiteral("r.txt"), QStringLiteral("top/"), QStringLiteral("top/f.txt")}));
    // With the content changed, the two copies can be told apart; otherwise an overwritten r.txt
    // would look the same as a kept one.
    testsupport::writeFile(destination + QStringLiteral("/r.txt"), "changed by the user");
    ASSERT_EQ(listed.extract(destination), 0);
    const QStringList second = treeOf(destination);
    // Three entries from the first run, then r (1).txt and a second top folder with its file. Had
    // the second run merged into top/, only another f.txt would have joined it there and the count
    // would be five.
    EXPECT_EQ(second.size(), 6) << second.join(u' ').toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("r (1).txt")));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/r.txt")), "changed by the user");
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/r (1).txt")), "root file");
}

// Each report is a message to the interface thread: a run of many small entries sends
// one per thousandth of the archive at most, rising, and still reports.
// A stop asked for before a run (its window closed, Kelvra ends) stops it at the start:
// nothing is written, and the run ends with the code of a stopped run. It holds until the
// next run is begun where it is dispatched, not merely until the next open: a quit's stop
// delivered as a listing is begun must survive the open that comes before the listing.
TEST(ReaderExtractionTest, AStopHoldsUntilTheNextRunIsBegun) {
    const QString base = freshFolder(QStringLiteral("stopped"));
    // A tar: its listing reads entry by entry, asking after each whether to stop.
    const QString archive = base + QStringLiteral("/s.tar");
    ASSERT_TRUE(writeArchive(archive, "ustar", {file(QStringLiteral("a.txt"), "a"), file(QStringLiteral("b.txt"), "b")}));
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(destination);
    auto reader = std::make_shared<ZPExtractArchive>();
    Recorder recorder;
    ASSERT_EQ(openAndList(*reader, recorder, archive), 0);
    // Starts an extraction without beginning a run, so a stop asked for earlier still counts. The
    // completions are cleared each time, so back() belongs to this call.
    const auto extract = [&] {
        recorder.completions.clear();
        recorder.attach(*reader);
        reader->extract(destination);
        return recorder.completions.empty() ? -1 : recorder.completions.back();
    };

    // Asked while nothing is running: the request has to be remembered until the extraction below
    // looks at it.
    reader->requestStop();
    EXPECT_EQ(extract(), platform::readerror::Cancelled);
    reader->open(archive);
    EXPECT_EQ(extract(), platform::readerror::Cancelled) << "an open is no new run";
    EXPECT_EQ(treeOf(destination), QStringList());
    {
        // beginRun() clears the reader's stop, as the next check shows. The token lives to the end
        // of this block, so the extraction happens within the run.
        const RunningWork::Token run = ZPExtractArchive::beginRun(reader, QStringLiteral("extraction"));
        EXPECT_FALSE(reader->isStopRequested());
        EXPECT_EQ(extract(), 0);
    }
    EXPECT_EQ(treeOf(destination), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // The token above is gone, so no run of this test is under way. The stop still has to reach
    // the listing that is begun on the next line, although beginRun() clears a stop made with
    // requestStop().
    RunningWork::shared().stopAll();
    const RunningWork::Token listing = ZPExtractArchive::beginRun(reader, QStringLiteral("listing"));
    EXPECT_EQ(openAndList(*reader, recorder, archive), platform::readerror::Cancelled);
}

TEST(ReaderExtractionTest, ManySmallEntriesReportProgressByThousandths) {
    const QString base = freshFolder(QStringLiteral("progress"));
    const QString archive = base + QStringLiteral("/many.tar");
    QList<Entry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.append(file(QStringLiteral("d/f%1.txt").arg(i), QByteArray::number(i)));
    ASSERT_TRUE(writeArchive(archive, "pax", entries));
    Listed listed(archive);
    ASSERT_EQ(listed.extract(base + QStringLiteral("/out")), 0);
    const auto& progress = listed.recorder.progress;
    ASSERT_FALSE(progress.empty());
    // Thousandths run from 0 to 1000, which makes 1001 different values at most.
    EXPECT_LE(progress.size(), 1001u);
    // Compares whole thousandths, not raw amounts. With a total of 3000, 3 and 5 done both give 1
    // and 6 gives 2, so a report at 5 after one at 3 would fail here. The total must not be zero.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].first * 1000 / progress[i].second, progress[i - 1].first * 1000 / progress[i - 1].second);
    // QDir counts "." and ".." too: 3000 files and these two.
    EXPECT_EQ(QDir(base + QStringLiteral("/out/d")).count(), 3002u);
}

TEST(ReaderExtractionTest, SelectedItemsGetFreeNamesAndKeepTheirInsides) {
    const QString base = freshFolder(QStringLiteral("selected"));
    const QString archive = base + QStringLiteral("/s.zip");
    // The paths are chosen to be mistaken for one another: a/b is close to ab/b, and docs is a top
    // folder as well as a folder inside p and q. Matching by bare text prefix or by last name
    // would bring in wrong entries.
    ASSERT_TRUE(writeArchive(
        archive, "zip",
        {file(QStringLiteral("a/readme.txt"), "read me"), file(QStringLiteral("a/b/c/x"), "deep"),
         folder(QStringLiteral("a/b/e")), file(QStringLiteral("ab/b/y"), "one level"),
         file(QStringLiteral("docs/s/z"), "s under docs"), file(QStringLiteral("p/docs/1"), "p"),
         file(QStringLiteral("q/docs/2"), "q"), folder(QStringLiteral("only/empty"))}));
    // One selection: `existing` names files put into the destination beforehand, `chosen` holds
    // archive paths, and `expect` is the whole destination afterwards, with folders ending in a
    // slash.
    struct Case {
        const char* what;
        QStringList existing;
        QStringList chosen;
        QStringList expect;
    };
    // A chosen folder lands under its own last name without its parents, so a/b/c/x becomes b/c/x.
    // If that name is taken, the top folder alone is renamed and its insides keep their names: b
    // (1)/c/x. Names handed out earlier in the same run count as taken, so p/docs becomes docs and
    // q/docs becomes docs (1). The expected lists are in sorted order, where a space comes before
    // a dot or a slash.
    const Case cases[] = {
        {"file into a folder holding its name",
         {QStringLiteral("readme.txt")},
         {QStringLiteral("a/readme.txt")},
         {QStringLiteral("readme (1).txt"), QStringLiteral("readme.txt")}},
        {"folder a/b holding b/c/x and the empty b/e",
         {},
         {QStringLiteral("a/b")},
         {QStringLiteral("b/"), QStringLiteral("b/c/"), QStringLiteral("b/c/x"), QStringLiteral("b/e/")}},
        {"folder b when b exists",
         {QStringLiteral("b")},
         {QStringLiteral("a/b")},
         {QStringLiteral("b"), QStringLiteral("b (1)/"), QStringLiteral("b (1)/c/"),
          QStringLiteral("b (1)/c/x"), QStringLiteral("b (1)/e/")}},
        {"folder b under ab", {}, {QStringLiteral("ab/b")}, {QStringLiteral("b/"), QStringLiteral("b/y")}},
        {"folder s under docs",
         {},
         {QStringLiteral("docs/s")},
         {QStringLiteral("s/"), QStringLiteral("s/z")}},
        {"two selected folders of one name",
         {},
         {QStringLiteral("p/docs"), QStringLiteral("q/docs")},
         {QStringLiteral("docs (1)/"), QStringLiteral("docs (1)/2"), QStringLiteral("docs/"),
          QStringLiteral("docs/1")}},
        {"folder of empty folders makes them",
         {},
         {QStringLiteral("only")},
         {QStringLiteral("only/"), QStringLiteral("only/empty/")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty destination, or the names left by the case before would shift
        // the numbering.
        const QString destination = freshFolder(QStringLiteral("selected-out"));
        for (const QString& name : c.existing)
            testsupport::writeFile(destination + u'/' + name, "already here");
        Listed listed(archive);
        EXPECT_EQ(listed.extractItems(c.chosen, destination), 0);
        EXPECT_EQ(treeOf(destination), c.expect);
        // A free name alone does not show that the file in the way was left untouched, so its
        // content is read as well.
        for (const QString& name : c.existing)
            EXPECT_EQ(testsupport::readFile(destination + u'/' + name), "already here");
    }
}

// As in a whole extraction, a failed entry is reported and the run goes on.
TEST(ReaderExtractionTest, FailingEntryOfASelectedRunIsReportedAndTheRestWritten) {
    const QString base = freshFolder(QStringLiteral("failing"));
    const QString archive = base + QStringLiteral("/f.zip");
    // Stored without compression, the content of 2.txt stands in the archive byte for byte, so
    // flipByteOf() can find it by its run of X.
    ASSERT_TRUE(writeArchive(archive, "zip",
                             {file(QStringLiteral("d/1.txt"), "first"),
                              file(QStringLiteral("d/2.txt"), "XXXXXXXXXXXXXXXX"),
                              file(QStringLiteral("d/3.txt"), "third")},
                             nullptr, "zip:compression=store"));
    // The changed byte no longer fits the checksum that the zip keeps for the entry, while the
    // entries around it stay intact.
    ASSERT_TRUE(flipByteOf(archive, "XXXXXXXXXXXXXXXX"));
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(destination);
    Listed listed(archive);
    // The run returns the failed entry's code even though entries after it were written.
    EXPECT_EQ(listed.extractItems({QStringLiteral("d")}, destination), 17);
    // 3.txt shows that the run went on after the failure. Nothing is asked about 2.txt, so this
    // test does not settle what remains of it.
    const QStringList written = treeOf(destination);
    EXPECT_TRUE(written.contains(QStringLiteral("d/1.txt")));
    EXPECT_TRUE(written.contains(QStringLiteral("d/3.txt")));
}

TEST(ReaderExtractionTest, RefusedPasswordWritesNothing) {
    const QString base = freshFolder(QStringLiteral("refused"));
    const QString archive = base + QStringLiteral("/e.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("s.txt"), "secret")}, nullptr,
                             "zip:encryption=aes256", "pw"));
    const QString destination = base + QStringLiteral("/out");
    const QString cache = base + QStringLiteral("/cache");
    QDir().mkpath(destination);
    QDir().mkpath(cache);
    Listed listed(archive);
    listed.reader.setTempDir(QUrl::fromLocalFile(cache));
    // The only answer on offer is an empty password, and the run has to end with 15 after asking
    // once.
    listed.recorder.answers = {QString()};
    EXPECT_EQ(listed.extractItems({QStringLiteral("s.txt")}, destination), 15);
    EXPECT_EQ(listed.recorder.passwordRequests, 1);
    listed.recorder.answers = {QString()};
    listed.recorder.completions.clear();
    listed.recorder.attach(listed.reader);
    listed.reader.previewItem(find(listed.reader, QStringLiteral("s.txt")));
    EXPECT_EQ(listed.recorder.completions, std::vector<qint32>{15});
    // A running total: one request from the extraction and one from the preview. The refusal is
    // not remembered from one operation to the next.
    EXPECT_EQ(listed.recorder.passwordRequests, 2);
    EXPECT_TRUE(treeOf(destination).isEmpty());
    EXPECT_TRUE(treeOf(readerFolderIn(cache)).isEmpty());
    // The item is still reported for a failed preview, but without a URL, so there is no copy to
    // open.
    EXPECT_TRUE(listed.recorder.previewed->tempFileURL().isEmpty());
}

TEST(ReaderExtractionTest, PreviewWritesAFreshCopyEachTime) {
    const QString base = freshFolder(QStringLiteral("preview"));
    const QString archive = base + QStringLiteral("/p.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("docs/view.txt"), "look at me")}));
    const QString cache = base + QStringLiteral("/cache");
    Listed listed(archive);
    listed.reader.setTempDir(QUrl::fromLocalFile(cache));
    const ZPArchiveItemPtr item = find(listed.reader, QStringLiteral("docs/view.txt"));
    // The same item is previewed twice. The first copy stays in place, so the second has to take
    // the next free name.
    for (const char* expected : {"view.txt", "view (1).txt"}) {
        SCOPED_TRACE(expected);
        listed.recorder.completions.clear();
        listed.recorder.attach(listed.reader);
        listed.reader.previewItem(item);
        EXPECT_EQ(listed.recorder.completions, std::vector<qint32>{0});
        EXPECT_EQ(listed.recorder.previewed, item);
        // The item points to the newest copy. The copy lies directly in the reader's folder,
        // without the docs folder from the archive.
        EXPECT_EQ(item->tempFileURL(),
                  QUrl::fromLocalFile(readerFolderIn(cache) + u'/' + QLatin1String(expected)));
        EXPECT_EQ(testsupport::readFile(item->tempFileURL().toLocalFile()), "look at me");
    }
    const QString copies = readerFolderIn(cache);
    EXPECT_EQ(treeOf(copies), (QStringList{QStringLiteral("view (1).txt"), QStringLiteral("view.txt")}));
    // Others may not list the cache folder, and the reader's own folder inside it is closed to the
    // group as well.
    EXPECT_EQ(QFile::permissions(cache) & QFile::ReadOther, QFile::Permissions());
    EXPECT_EQ(QFile::permissions(copies) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// The interface thread reads the tree's items without a lock: a preview run on a worker
// leaves the item alone and the copy's URL is set on the main thread.
TEST(ReaderExtractionTest, APreviewOnAWorkerSetsTheCopyOnTheMainThread) {
    const QString base = freshFolder(QStringLiteral("worker"));
    const QString archive = base + QStringLiteral("/w.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("w.txt"), "from a worker")}));
    Listed listed(archive);
    listed.reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
    const ZPArchiveItemPtr item = find(listed.reader, QStringLiteral("w.txt"));
    listed.recorder.attach(listed.reader);
    std::thread worker([&] { listed.reader.previewItem(item); });
    // Joining first means that the recorder is no longer being written to when the main thread
    // reads it.
    worker.join();
    ASSERT_EQ(listed.recorder.completions, std::vector<qint32>{0});
    // The worker has finished, but the main thread has not yet handled what was queued for it. The
    // URL may appear only while waitUntil() below is running.
    EXPECT_TRUE(item->tempFileURL().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !item->tempFileURL().isEmpty(); }));
    EXPECT_EQ(testsupport::readFile(item->tempFileURL().toLocalFile()), "from a worker");
}

TEST(ReaderExtractionTest, PreviewCopiesOutliveTheReader) {
    // The application a copy was handed to may still have it open when the window goes;
    // a later start's sweep removes it. A reader that wrote no copy leaves nothing.
    const QString base = freshFolder(QStringLiteral("copies"));
    const QString archive = base + QStringLiteral("/e.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("s.txt"), "secret")}, nullptr,
                             "zip:encryption=aes256", "pw"));
    const QString cache = base + QStringLiteral("/cache");
    // Declared outside the block so that the path is still known after the reader is gone.
    QString copy;
    {
        Listed listed(archive);
        listed.reader.setTempDir(QUrl::fromLocalFile(cache));
        listed.recorder.answers = {QStringLiteral("pw")};
        listed.recorder.attach(listed.reader);
        listed.reader.previewItem(find(listed.reader, QStringLiteral("s.txt")));
        ASSERT_EQ(listed.recorder.completions, std::vector<qint32>{0});
        copy = listed.recorder.previewed->tempFileURL().toLocalFile();
        EXPECT_EQ(testsupport::readFile(copy), "secret");
    }
    EXPECT_EQ(testsupport::readFile(copy), "secret");
    EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    {
        // A second reader on the same cache, refused its password, writes no copy and has to take
        // its folder away when it goes.
        Listed listed(archive);
        listed.reader.setTempDir(QUrl::fromLocalFile(cache));
        listed.recorder.answers = {QString()};
        listed.recorder.attach(listed.reader);
        listed.reader.previewItem(find(listed.reader, QStringLiteral("s.txt")));
    }
    // A reader's folder goes on a worker.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000));
    // The one entry left is the first reader's folder with its copy. Without the wait above, the
    // second reader's folder might still be there.
    EXPECT_EQ(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

TEST(ReaderExtractionTest, EveryOperationReportsAVanishedArchive) {
    const QString base = freshFolder(QStringLiteral("vanished"));
    const QString archive = base + QStringLiteral("/v.zip");
    ASSERT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("f"), "x")}));
    Listed listed(archive);
    listed.reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
    // The item has to be looked up while the archive exists; the operations below then work from a
    // listing whose file is gone.
    const ZPArchiveItemPtr item = find(listed.reader, QStringLiteral("f"));
    ASSERT_TRUE(QFile::remove(archive));
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(destination);
    // The operations are called on the reader itself, not through Listed: its extract() would
    // clear the completions collected here, and its extractItems() expects exactly one.
    listed.recorder.attach(listed.reader);
    listed.reader.test();
    listed.recorder.attach(listed.reader);
    listed.reader.extract(destination);
    listed.recorder.attach(listed.reader);
    listed.reader.extractItems({item}, destination);
    listed.recorder.attach(listed.reader);
    listed.reader.previewItem(item);
    // One code per operation, in the order of the calls: a missing archive is reported once each
    // time, neither skipped nor repeated.
    EXPECT_EQ(listed.recorder.completions, (std::vector<qint32>{11, 11, 11, 11}));
    EXPECT_TRUE(treeOf(destination).isEmpty());
}

// A compressed tar extracted without a listing (the direct extraction) is read in one
// pass: its entries land in the destination and nothing is unwrapped into the cache. A
// reader opened on another archive after a two-stage listing reads that archive, not the
// earlier one's inner tar.
TEST(ReaderExtractionTest, CompressedTarWithoutAListingStreamsInOnePass) {
    const QString base = freshFolder(QStringLiteral("direct"));
    const QString first = base + QStringLiteral("/first.tar.gz");
    const QString second = base + QStringLiteral("/second.tar.xz");
    ASSERT_TRUE(writeArchive(first, "pax", {file(QStringLiteral("one/a.txt"), "a")}, "gzip"));
    ASSERT_TRUE(writeArchive(second, "pax", {file(QStringLiteral("two/b.txt"), "b")}, "xz"));
    const QString cache = base + QStringLiteral("/cache");
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(cache));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, first), 0);
    // Confirms that the listing went through the inner tar. Otherwise there would be no earlier
    // state for the next open to drop.
    ASSERT_TRUE(reader.isNeedSubOrdane());

    reader.open(second);
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(10000)); // the last unwrap folder goes on a worker
    // Taken after the wait, because the removal of the first archive's unwrap folder would
    // otherwise fall between the two snapshots and look like a change made by the extraction.
    const QStringList cacheBefore = treeOf(cache);
    recorder.completions.clear();
    recorder.attach(reader);
    reader.extract(base + QStringLiteral("/out"));
    EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
    // An entry one/a.txt here would mean that the inner tar of the first archive had been read
    // again.
    EXPECT_EQ(treeOf(base + QStringLiteral("/out")), QStringList({"two/", "two/b.txt"}));
    EXPECT_EQ(treeOf(cache), cacheBefore);
    EXPECT_FALSE(recorder.progress.empty());
}
