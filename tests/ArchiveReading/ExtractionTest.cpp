#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace platform;
using fixtures::Item;

namespace {

const QList<Item> sample = {
    {"top", {}, Item::Folder},
    {"top/a.txt", "alpha", Item::File, {}, 1700000000, 0, 0664},
    {"top/sub/b.txt", "beta", Item::File, {}, 1600000000, 0, 0600},
    {"c.tar.gz", "not really"},
    {"top/to-a", {}, Item::Symlink, "a.txt"},
};

std::unique_ptr<SimpleExtractor> extractorFor(const QString& archive, const QString& destination) {
    int error = -1;
    auto extractor = SimpleExtractor::make(archive, &error);
    EXPECT_TRUE(extractor) << error;
    if (extractor) {
        extractor->setDestination(destination);
        extractor->setAlwaysRename(true);
        extractor->setExtractSubArchives(true);
    }
    return extractor;
}

} // namespace

// Modes are the archive's exactly, also bits the process's mask would take away.
TEST(SimpleRun, WritesEveryEntryWithModesTimesAndLinks) {
    const mode_t mask = ::umask(022);
    for (const fixtures::Format& format : {fixtures::Format{"zip"}, fixtures::Format{"pax", "xz"}}) {
        SCOPED_TRACE(format.format.toStdString());
        const QString folder = fixtures::freshFolder("run");
        ASSERT_TRUE(fixtures::write(folder + "/in.archive", sample, format));
        auto extractor = extractorFor(folder + "/in.archive", folder + "/out");
        ASSERT_TRUE(extractor);
        ASSERT_EQ(extractor->run(), 0);
        EXPECT_EQ(fixtures::tree(folder + "/out"),
                  QStringList({"c.tar.gz", "top/", "top/a.txt", "top/sub/", "top/sub/b.txt", "top/to-a@"}));
        EXPECT_EQ(testsupport::readFile(folder + "/out/top/sub/b.txt"), "beta");
        EXPECT_EQ(QFile::symLinkTarget(folder + "/out/top/to-a"), folder + "/out/top/a.txt");
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(folder + "/out/top/sub/b.txt").constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_mtime, 1600000000);
        ASSERT_EQ(::stat(QFile::encodeName(folder + "/out/top/a.txt").constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0664u);
    }
    ::umask(mask);
}

TEST(SimpleRun, SecondRunIntoTheSameFolderRenamesInsteadOfOverwriting) {
    const QString folder = fixtures::freshFolder("twice");
    ASSERT_TRUE(fixtures::write(folder + "/in.zip", sample));
    for (int run = 0; run < 2; ++run) {
        auto extractor = extractorFor(folder + "/in.zip", folder + "/out");
        ASSERT_EQ(extractor->run(), 0);
    }
    EXPECT_EQ(fixtures::tree(folder + "/out"),
              QStringList({"c.tar (1).gz", "c.tar.gz", "top (1)/", "top (1)/a.txt", "top (1)/sub/",
                           "top (1)/sub/b.txt", "top (1)/to-a@", "top/", "top/a.txt", "top/sub/",
                           "top/sub/b.txt", "top/to-a@"}));
}

// In a folder a run makes, a name the run gave already is taken, whether the file is still
// being written or has its name, and whatever the entry that gave it was (a file, or a folder
// made on the way to another entry): renaming, the later entry gets a free name beside it
// (and a hard link to the name, the later file); else it is refused.
TEST(SimpleRun, NamesTheRunGaveAreTakenForItsLaterEntries) {
    const QString folder = fixtures::freshFolder("given");
    QList<Item> items = {{"top/a/x.txt", "in a"},
                         {"top/a", "file a"},
                         {"top/e.txt", "e1"},
                         {"top/e.txt", "e2"},
                         {"top/d.txt", "d1"}};
    for (int i = 0; i < 100; ++i)
        items.append(Item{QStringLiteral("top/f%1.txt").arg(i), "filler"});
    items.append(Item{"top/d.txt", "d2"});
    for (int i = 0; i < 40; ++i)
        items.append(Item{"top/same.txt", QByteArray::number(i)});
    items.append(Item{"top/h", {}, Item::Hardlink, "top/d.txt"});
    ASSERT_TRUE(fixtures::write(folder + "/in.tar", items, {"pax"}));
    const struct {
        QString name;
        QByteArray renaming, refusing; // the content with renaming on and off; "<missing>": none
    } expected[] = {
        {"a/x.txt", "in a", "in a"},
        {"a (1)", "file a", "<missing>"},
        {"e.txt", "e1", "e1"},
        {"e (1).txt", "e2", "<missing>"},
        {"d.txt", "d1", "d1"},
        {"d (1).txt", "d2", "<missing>"},
        {"same.txt", "0", "0"},
        {"same (1).txt", "1", "<missing>"},
        {"same (39).txt", "39", "<missing>"},
        {"h", "d2", "d1"},
    };
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renaming" : "refusing");
        const QString destination = fixtures::freshFolder("given-out");
        auto extractor = extractorFor(folder + "/in.tar", destination);
        extractor->setAlwaysRename(rename);
        EXPECT_EQ(extractor->run(), rename ? 0 : readerror::FileSkipped);
        EXPECT_EQ(extractor->refusedCount(), rename ? 0 : 1 + 1 + 1 + 39);
        for (const auto& file : expected) {
            const QByteArray content =
                testsupport::readBytes(QFile::encodeName(destination + "/top/" + file.name));
            EXPECT_EQ(content, rename ? file.renaming : file.refusing) << file.name.toStdString();
        }
    }
}

// Hostile names: nothing may land outside the destination, nothing may be overwritten.
TEST(SimpleRun, HostileEntriesAreRefusedAndNothingOutsideChanges) {
    const QString folder = fixtures::freshFolder("hostile");
    const QString outside = folder + "/outside";
    QDir().mkpath(outside);
    testsupport::writeFile(outside + "/keep", "original");
    const QString destination = folder + "/dest";
    QDir().mkpath(destination);
    testsupport::writeFile(destination + "/taken.txt", "mine");
    QFile::link(outside + "/keep", destination + "/dangling-or-not");
    QFile::link(folder + "/nowhere", destination + "/dangling");
    const QList<Item> hostile = {
        {"../outside/x", "up"},
        {outside + "/abs", "absolute"},
        {"a/../../outside/y", "sneaky"},
        {"root", {}, Item::Symlink, "/"},
        {"root" + outside + "/through", "via link"},
        {"out", {}, Item::Symlink, outside},
        {"out/keep", "overwrite through link"},
        {"hard", {}, Item::Hardlink, "../outside/keep"},
        {"taken.txt", "archive's"},
        {"dangling", "archive's"},
        {"fine.txt", "fine"},
    };
    ASSERT_TRUE(fixtures::write(folder + "/evil.tar", hostile, {"pax"}));
    {
        auto lister = SimpleExtractor::make(folder + "/evil.tar");
        ASSERT_EQ(lister->parse(), 0);
        ASSERT_EQ(lister->entries().size(), hostile.size());
        EXPECT_EQ(lister->entries()[0].name(), "../outside/x"); // the fixture kept its names
    }
    for (bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renaming" : "not renaming");
        int error = -1;
        auto extractor = SimpleExtractor::make(folder + "/evil.tar", &error);
        ASSERT_TRUE(extractor) << error;
        extractor->setDestination(destination);
        extractor->setAlwaysRename(rename);
        extractor->setAlwaysOverwrite(true);
        EXPECT_EQ(extractor->run(), readerror::FileSkipped);
        EXPECT_EQ(fixtures::tree(outside), QStringList({"keep"}));
        EXPECT_EQ(testsupport::readFile(outside + "/keep"), "original");
        EXPECT_EQ(testsupport::readFile(destination + "/taken.txt"), "mine");
        EXPECT_FALSE(QFileInfo::exists(folder + "/nowhere"));
        EXPECT_EQ(testsupport::readFile(destination + "/fine.txt"), "fine");
    }
    EXPECT_TRUE(QFileInfo::exists(destination + "/taken (1).txt"));
    EXPECT_TRUE(QFileInfo::exists(destination + "/dangling (1)"));
}

namespace {

struct Stopper : ExtractorDelegate {
    int seen = 0;
    bool shouldExtractEntry(const EntryDictionary&, const QString&) override { return ++seen, true; }
    bool shouldStop() override { return seen >= 2; }
};

} // namespace

TEST(SimpleRun, StopRequestEndsTheRunAsCancelled) {
    const QString folder = fixtures::freshFolder("stop");
    ASSERT_TRUE(fixtures::write(folder + "/in.zip", sample));
    auto extractor = extractorFor(folder + "/in.zip", folder + "/out");
    Stopper stopper;
    extractor->setDelegate(&stopper);
    EXPECT_EQ(extractor->run(), readerror::Cancelled);
    EXPECT_EQ(stopper.seen, 2);
}

// Small files are finished after the next entries are read; a file the disk refuses
// then (here: past the largest file size the process may write) must still fail the run,
// go, and leave the other entries of its folder written, whichever way it is read.
TEST(SimpleRun, AFileTheDiskRefusesFailsTheRunAndLeavesNoPartOfIt) {
    const QString folder = fixtures::freshFolder("refused-write");
    const QList<Item> items = {
        {"d/a.txt", "first"},
        {"d/big.bin", QByteArray(6000, 'x')},
        {"d/c.txt", "third"},
    };
    for (const fixtures::Format& format : {fixtures::Format{"zip"}, fixtures::Format{"pax", "gzip"}}) {
        SCOPED_TRACE(format.format.toStdString());
        const QString archive = folder + "/in." + format.format;
        const QString destination = folder + "/out-" + format.format;
        ASSERT_TRUE(fixtures::write(archive, items, format));
        auto extractor = extractorFor(archive, destination);
        ASSERT_TRUE(extractor);
        rlimit kept{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = kept;
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const int code = extractor->run();
        ::setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, signal);
        EXPECT_EQ(code, readerror::CreateOutputFile);
        EXPECT_EQ(extractor->writtenCount(), 2);
        EXPECT_EQ(fixtures::tree(destination), QStringList({"d/", "d/a.txt", "d/c.txt"}));
        EXPECT_EQ(testsupport::readFile(destination + "/d/c.txt"), "third");
    }
}

TEST(SimpleRun, PropagatesTheDownloadOriginOfTheArchive) {
    const QString folder = fixtures::freshFolder("origin");
    ASSERT_TRUE(fixtures::write(folder + "/in.zip", sample));
    const QByteArray url = "https://example.org/in.zip";
    if (::setxattr(QFile::encodeName(folder + "/in.zip").constData(), "user.xdg.origin.url", url.constData(),
                   size_t(url.size()), 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    auto extractor = extractorFor(folder + "/in.zip", folder + "/out");
    extractor->setPropagateMetadata(true);
    ASSERT_EQ(extractor->run(), 0);
    char value[256] = {};
    const ssize_t size = ::getxattr(QFile::encodeName(folder + "/out/top/a.txt").constData(),
                                    "user.xdg.origin.url", value, sizeof value);
    EXPECT_EQ(QByteArray(value, int(qMax<ssize_t>(size, 0))), url);
}

TEST(FullExtraction, ExtractsChosenEntriesInOnePassAndRefusesTakenTargets) {
    const QString folder = fixtures::freshFolder("full");
    ASSERT_TRUE(fixtures::write(folder + "/in.tar.xz", sample, {"pax", "xz"}));
    int error = -1;
    auto lister = SimpleExtractor::make(folder + "/in.tar.xz", &error);
    ASSERT_EQ(lister->parse(), 0);
    const QList<EntryDictionary> entries = lister->entries();
    auto full = FullExtractor::make(folder + "/in.tar.xz", &error);
    ASSERT_TRUE(full) << error;
    const QString destination = folder + "/out";
    full->setDestination(destination);
    // Given out of order on purpose: they are written in archive order.
    QList<FullExtractor::Planned> plan = {
        {entries[2], "x/b.txt"}, {entries[1], destination + "/x/a.txt"}, {entries[4], "x/link"}};
    int done = 0;
    EXPECT_EQ(full->extractEntries(plan, true, &done), 0);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(testsupport::readFile(destination + "/x/b.txt"), "beta");
    EXPECT_EQ(testsupport::readFile(destination + "/x/a.txt"), "alpha");
    EXPECT_EQ(QFile::symLinkTarget(destination + "/x/link"), destination + "/x/a.txt");
    // Going back reopens the archive; a taken target and an escaping one are refused.
    EXPECT_EQ(full->extractEntry(entries[1], "x/a.txt", true), readerror::FileExists);
    EXPECT_EQ(full->extractEntry(entries[1], "../a.txt", true), readerror::FileSkipped);
    EXPECT_EQ(full->extractEntry(entries[1], "missing/a.txt", false), readerror::CreateFolder);
    EXPECT_EQ(full->extractEntry(entries[1], "y/a.txt", true), 0);
    EntryDictionary wrong = entries[1];
    wrong.setName("top/not-there.txt");
    EXPECT_EQ(full->extractEntry(wrong, "z.txt", true), readerror::ResourceNotFound);
    EXPECT_EQ(testsupport::readFile(destination + "/x/a.txt"), "alpha");
}

namespace {

// Acts while big.bin is being written, once `actAt` bytes of it are (a stop is asked before
// each block of an entry's data, and a small entry is one block): looks at the destination
// then, and either stops the run or has someone else take the entry's name.
struct MidEntry : ExtractorDelegate {
    QString destination;
    qint64 actAt = 0;
    bool stopThere = true;
    bool acted = false;
    QStringList seenThen;
    int progressAfter = 0;
    bool inEntry = false;
    qint64 done = 0;
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        inEntry = entry.name() == QLatin1String("big.bin");
        done = 0;
        return true;
    }
    void progress(qint64 entryDone, qint64 entrySize, qint64, qint64) override {
        if (acted)
            ++progressAfter;
        else if (entryDone < entrySize)
            done = entryDone;
    }
    bool shouldStop() override {
        if (!acted && inEntry && done >= actAt) {
            acted = true;
            seenThen = fixtures::tree(destination);
            if (!stopThere)
                testsupport::writeFile(destination + "/big.bin", "someone else's");
        }
        return stopThere && acted;
    }
};

// The names a folder shows while an entry is half written: whole entries written before it,
// and (where files get hidden part names) part files; never the entry's own or another.
void expectOnlyWholeOrParts(const QStringList& seen, bool partNames) {
    int parts = 0;
    for (const QString& name : seen) {
        if (partNames && name.startsWith(QLatin1String(reading::partFilePrefix)))
            ++parts;
        else
            EXPECT_EQ(name, "a.txt") << seen.join(' ').toStdString();
    }
    // The entry's own part file, and perhaps a.txt's, whole but not named yet.
    EXPECT_EQ(parts > 0, partNames) << seen.join(' ').toStdString();
}

} // namespace

// A file, small or large, takes its name only when whole: a stop within it is seen within a
// block of its data and leaves no part of it, and a name taken meanwhile is not overwritten;
// so too where files get hidden part names until whole (as where the file system has no
// unnamed files), whose part files are gone afterwards.
TEST(SimpleRun, AFileTakesItsNameOnlyWhenWhole) {
    const QString folder = fixtures::freshFolder("large");
    const struct {
        const char* name;
        int size;
        qint64 actAt;
        bool partNames;
    } cases[] = {
        {"small", 1000000, 0, false},
        {"large", 12 << 20, 4 << 20, false},
        {"small, part names", 1000000, 0, true},
        {"large, part names", 12 << 20, 4 << 20, true},
    };
    UserDefaults& settings = UserDefaults::standard();
    for (const auto& c : cases) {
        settings.set(keys::namedPartFiles, c.partNames);
        const QByteArray big = fixtures::mixedContent(c.size, 7);
        const QList<Item> items = {{"a.txt", "first"}, {"big.bin", big}, {"after.txt", "after"}};
        for (const fixtures::Format& format : {fixtures::Format{"pax"}, fixtures::Format{"pax", "gzip"},
                                               fixtures::Format{"zip", {}, "zip:compression=store"}}) {
            for (const bool stop : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + format.format.toStdString() + " " +
                             format.filter.toStdString() + (stop ? " stopped" : " taken"));
                const QString archive = folder + "/in." + format.format + format.filter;
                const QString destination = fixtures::freshFolder("large-out");
                ASSERT_TRUE(fixtures::write(archive, items, format));
                auto extractor = extractorFor(archive, destination);
                MidEntry delegate;
                delegate.destination = destination;
                delegate.actAt = c.actAt;
                delegate.stopThere = stop;
                extractor->setDelegate(&delegate);
                const int code = extractor->run();
                ASSERT_TRUE(delegate.acted);
                expectOnlyWholeOrParts(delegate.seenThen, c.partNames);
                EXPECT_EQ(testsupport::readFile(destination + "/a.txt"), "first");
                if (stop) {
                    EXPECT_EQ(code, readerror::Cancelled);
                    EXPECT_LE(delegate.progressAfter, 1);
                    EXPECT_EQ(fixtures::tree(destination), QStringList({"a.txt"}));
                } else {
                    EXPECT_EQ(code, 0);
                    EXPECT_EQ(fixtures::tree(destination),
                              QStringList({"a.txt", "after.txt", "big (1).bin", "big.bin"}));
                    EXPECT_EQ(testsupport::readFile(destination + "/big.bin"), "someone else's");
                    EXPECT_TRUE(testsupport::readFile(destination + "/big (1).bin") == big);
                }
            }
        }
    }
    settings.remove(keys::namedPartFiles);
}
