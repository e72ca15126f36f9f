/*
 * Extracts small compressed and plain tars and checks what lands on disk. Each test builds its
 * input in a fresh folder, gets a reader from SimpleExtractor::make, sets the destination and
 * options, and then calls parse to list or run to write; both give 0 on success. Two options carry
 * the cases: setExtractSubArchives decides whether a compressed tar is opened in one go, and
 * setAlwaysOverwrite decides what a repeated path does.
 */
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Two entries but three lines in the extracted tree: dir/ has no entry of its own and is made for
// dir/one.txt. So the parse below counts 2, while the tree lists dir/, dir/one.txt and two.txt.
const QList<fixtures::Item> inner = {{"dir/one.txt", "one"}, {"two.txt", "two"}};

} // namespace

// The first stage of reading a compressed tar writes the inner tar itself, named after
// the archive; with sub-archives on, the inner entries are written instead.
TEST(SubArchives, CompressedTarUnpacksToItsInnerTarUnlessSubArchivesAreOn) {
    const QString folder = fixtures::freshFolder("sub");
    const struct {
        const char* file;
        const char* filter;
        // The short forms .tgz and .tbz2 turn into .tar, while y.tar.gz and z.tar.xz only lose
        // their last suffix.
        const char* innerName;
    } cases[] = {{"x.tgz", "gzip", "x.tar"}, {"y.tar.gz", "gzip", "y.tar"}, {"z.tar.xz", "xz", "z.tar"},
                 {"w.tbz2", "bzip2", "w.tar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString archive = folder + "/" + c.file;
        ASSERT_TRUE(fixtures::write(archive, inner, {"pax", c.filter}));
        auto stage = SimpleExtractor::make(archive);
        ASSERT_TRUE(stage);
        const QString unwrap = folder + "/unwrap-" + c.file;
        stage->setDestination(unwrap);
        stage->setAlwaysOverwrite(true);
        ASSERT_EQ(stage->run(), 0);
        // The whole tree is compared, so an inner entry written beside the tar would fail here
        // too.
        EXPECT_EQ(fixtures::tree(unwrap), QStringList({c.innerName}));
        auto tar = SimpleExtractor::make(unwrap + "/" + c.innerName);
        ASSERT_TRUE(tar);
        ASSERT_EQ(tar->parse(), 0);
        EXPECT_EQ(tar->entries().size(), 2);

        auto whole = SimpleExtractor::make(archive);
        whole->setDestination(folder + "/whole-" + c.file);
        whole->setExtractSubArchives(true);
        ASSERT_EQ(whole->run(), 0);
        EXPECT_EQ(fixtures::tree(folder + "/whole-" + c.file), QStringList({"dir/", "dir/one.txt", "two.txt"}));
    }
}

TEST(SubArchives, LoneCompressedFileIsOneEntryNamedWithoutItsExtension) {
    const QString folder = fixtures::freshFolder("lone");
    testsupport::writeFile(folder + "/notes.txt", "plain words\n");
    ASSERT_EQ(testsupport::runTool("gzip", {"-k", folder + "/notes.txt"}), 0);
    QFile::remove(folder + "/notes.txt");
    auto extractor = SimpleExtractor::make(folder + "/notes.txt.gz");
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->parse(), 0);
    ASSERT_EQ(extractor->entries().size(), 1);
    EXPECT_EQ(extractor->entries()[0].name(), "notes.txt");
    // Eleven characters of text and the newline make 12, the size of the unpacked data.
    EXPECT_EQ(extractor->entries()[0].size(), 12);
    extractor->setDestination(folder + "/out");
    // The option must do no harm when the unpacked data is no archive: the text is still written
    // as a plain file.
    extractor->setExtractSubArchives(true);
    ASSERT_EQ(extractor->run(), 0);
    EXPECT_EQ(testsupport::readFile(folder + "/out/notes.txt"), "plain words\n");
}

TEST(SubArchives, OverwriteIsHonouredOnlyInAFolderTheRunMade) {
    const QString folder = fixtures::freshFolder("overwrite");
    const QString archive = folder + "/dup.tar";
    ASSERT_TRUE(fixtures::write(archive, {{"same.txt", "first"}, {"same.txt", "second"}}, {"pax"}));
    // A folder of the run's own: the later entry replaces the earlier one.
    auto own = SimpleExtractor::make(archive);
    own->setDestination(folder + "/fresh");
    own->setAlwaysOverwrite(true);
    EXPECT_EQ(own->run(), 0);
    EXPECT_EQ(testsupport::readFile(folder + "/fresh/same.txt"), "second");
    // Someone else's folder: nothing is replaced, the duplicate is refused.
    QDir().mkpath(folder + "/theirs");
    auto theirs = SimpleExtractor::make(archive);
    theirs->setDestination(folder + "/theirs");
    theirs->setAlwaysOverwrite(true);
    // Skipping is reported although the first entry was written, so a code other than 0 does not
    // mean an empty destination.
    EXPECT_EQ(theirs->run(), readerror::FileSkipped);
    EXPECT_EQ(testsupport::readFile(folder + "/theirs/same.txt"), "first");
}
