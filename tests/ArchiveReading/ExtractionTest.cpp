#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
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

constexpr qint64 bigSize = 12 << 20;

// Acts once `big.bin` is part written: looks at the destination then, and either stops
// the run or has someone else take the entry's name.
struct MidEntry : ExtractorDelegate {
    QString destination;
    bool stopThere = true;
    bool acted = false;
    QStringList seenThen;
    int progressAfter = 0;
    void progress(qint64 done, qint64 size, qint64, qint64) override {
        if (acted) {
            ++progressAfter;
        } else if (size == bigSize && done >= (4 << 20) && done < size) {
            acted = true;
            seenThen = fixtures::tree(destination);
            if (!stopThere)
                testsupport::writeFile(destination + "/big.bin", "someone else's");
        }
    }
    bool shouldStop() override { return stopThere && acted; }
};

} // namespace

// A large file takes its name only when whole: a stop within it is seen within a block of
// its data and leaves no part of it, and a name taken meanwhile is not overwritten.
TEST(SimpleRun, ALargeFileTakesItsNameOnlyWhenWhole) {
    const QString folder = fixtures::freshFolder("large");
    const QByteArray big = fixtures::mixedContent(bigSize, 7);
    const QList<Item> items = {{"a.txt", "first"}, {"big.bin", big}, {"after.txt", "after"}};
    for (const fixtures::Format& format : {fixtures::Format{"pax"}, fixtures::Format{"pax", "gzip"},
                                           fixtures::Format{"zip", {}, "zip:compression=store"}}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(format.format.toStdString() + " " + format.filter.toStdString() +
                         (stop ? " stopped" : " taken"));
            const QString archive = folder + "/in." + format.format + format.filter;
            const QString destination = fixtures::freshFolder("large-out");
            ASSERT_TRUE(fixtures::write(archive, items, format));
            auto extractor = extractorFor(archive, destination);
            MidEntry delegate;
            delegate.destination = destination;
            delegate.stopThere = stop;
            extractor->setDelegate(&delegate);
            const int code = extractor->run();
            ASSERT_TRUE(delegate.acted);
            // Half written, the file has no name in the folder, neither its own nor another.
            EXPECT_EQ(delegate.seenThen, QStringList({"a.txt"})) << delegate.seenThen.join(' ').toStdString();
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
