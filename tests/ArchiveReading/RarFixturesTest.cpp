// RAR archives cannot be made here (no packaged tool writes them), so these read a few
// intact ones kept beside the project and compare with what bsdtar gives for them.
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QString fixtureFolder() {
    return testsupport::sharedFixtureFolder("rar", "KELVRA_RAR_FIXTURES");
}

// One archive and what it must give. A testCode of 0 also turns on the comparison with the files
// bsdtar extracts; another code must come back from run(), from each streamed file and from its
// preview.
struct RarCase {
    const char* file;
    QStringList listing; // name and size ("-" for folders and links), in archive order
    int testCode;        // what testing every entry gives
};

class RarFixtures : public testing::TestWithParam<RarCase> {
protected:
    // Skipping in SetUp keeps the test body from running. Each archive is looked for on its own,
    // so a folder that holds only some of them still has those tested.
    void SetUp() override {
        archive = fixtureFolder() + '/' + GetParam().file;
        if (!QFileInfo::exists(archive))
            GTEST_SKIP() << "no RAR fixtures at " << fixtureFolder().toStdString()
                         << " (set KELVRA_RAR_FIXTURES to the folder that holds them)";
    }
    QString archive;
};

QStringList describe(const QList<EntryDictionary>& entries) {
    QStringList lines;
    for (const EntryDictionary& entry : entries)
        lines +=
            entry.name() + ' ' +
            (entry.isDirectory() || entry.isLink() ? QStringLiteral("-") : QString::number(entry.size()));
    return lines;
}

// Every file below `root` with its bytes, links with their targets.
QMap<QString, QByteArray> contents(const QString& root) {
    // Sorted by path, so two trees compare equal whatever order the disk lists them in. The System
    // filter lets links with a missing target be listed, and without FollowSymlinks the walk stays
    // out of linked folders.
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // Asked before isFile(), which is also true for a link to a file. The target comes back as
        // an absolute path, so the root is cut off: under /t/whole a link to file.txt becomes "->
        // /file.txt", the same as under /t/reference. Folders add nothing.
        if (info.isSymLink())
            found[name] = "-> " + QFile::encodeName(QFile::symLinkTarget(info.filePath()).mid(root.size()));
        else if (info.isFile())
            found[name] = testsupport::readFile(info.filePath());
    }
    return found;
}

TEST_P(RarFixtures, ListExtractTestAndPreviewGiveWhatBsdtarGives) {
    const RarCase& c = GetParam();
    const QString folder = fixtures::freshFolder("rar");
    int error = -1;
    auto extractor = SimpleExtractor::make(archive, &error);
    ASSERT_TRUE(extractor) << error;
    ASSERT_EQ(extractor->parse(), 0);
    EXPECT_EQ(describe(extractor->entries()), c.listing);

    if (c.testCode == 0) {
        // bsdtar changes into this folder before it extracts, so it has to exist.
        QDir().mkpath(folder + "/reference");
        ASSERT_EQ(testsupport::runTool("bsdtar", {"-xf", archive, "-C", folder + "/reference"}, {}), 0)
            << "bsdtar -x";
    }
    extractor->setDestination(folder + "/whole");
    EXPECT_EQ(extractor->run(), c.testCode);
    if (c.testCode == 0) {
        EXPECT_EQ(contents(folder + "/whole"), contents(folder + "/reference"));
    }

    auto preview = FullExtractor::make(archive);
    ASSERT_TRUE(preview);
    preview->setDestination(folder + "/preview");
    for (const EntryDictionary& entry : extractor->entries()) {
        if (entry.isDirectory() || entry.isLink())
            continue;
        EntryStream stream(extractor->parser(), entry);
        const int opened = stream.open();
        // A stream that failed to open is not read and its code is the result, so the expected
        // error may come from either step.
        const int tested = opened ? opened : stream.readToEnd();
        EXPECT_EQ(tested, c.testCode) << entry.name().toStdString();
        if (!tested) {
            EXPECT_TRUE(stream.checksumCorrect());
            EXPECT_EQ(stream.bytesProduced(), entry.size());
        }
        // Named by index, since entries can share a file name (test.txt and testdir/test.txt in
        // rar.rar) and all previews go into one flat folder.
        const QString target = QString::number(entry.index());
        ASSERT_EQ(preview->extractEntry(entry, target, true), c.testCode) << entry.name().toStdString();
        if (c.testCode == 0) {
            EXPECT_EQ(testsupport::readFile(folder + "/preview/" + target),
                      testsupport::readFile(folder + "/reference/" + entry.name()));
        }
    }
}

// Both ends count, and the size is text to match describe(): "test%1.bin" from 1 to 4 with "4096"
// gives "test1.bin 4096" to "test4.bin 4096".
QStringList numbered(const char* pattern, int from, int to, const char* size) {
    QStringList names;
    for (int n = from; n <= to; ++n)
        names += QString::fromLatin1(pattern).arg(n) + ' ' + size;
    return names;
}

// The last archive must still parse with 0 and list both files; UnsupportedType is expected only
// when their data is read.
INSTANTIATE_TEST_SUITE_P(
    Table, RarFixtures,
    testing::Values(
        RarCase{"rar.rar",
                {"test.txt 20", "testlink -", "testdir/test.txt 20", "testdir -", "testemptydir -"},
                0},
        RarCase{"rar5_compressed.rar", {"test.bin 1200"}, 0},
        RarCase{"rar5_multiple_files_solid.rar", numbered("test%1.bin", 1, 4, "4096"), 0},
        RarCase{"rar5_solid.rar", QStringList{"test.bin 1200"} + numbered("test%1.bin", 1, 6, "4096"), 0},
        RarCase{"rar5_symlink.rar", {"file.txt 5", "symlink.txt -", "dirlink -", "dir -"}, 0},
        RarCase{"rar5_win32.rar",
                QStringList{"testdir -", "test.bin 1200"} + numbered("test%1.bin", 1, 6, "4096"), 0},
        RarCase{"rar_encryption_data.rar", {"foo.txt 16", "bar.txt 16"}, readerror::UnsupportedType}),
    [](const testing::TestParamInfo<RarCase>& info) {
        // The dot has to go, as test names allow only letters, digits and underscores: "rar.rar"
        // becomes "rar".
        QString name = QString::fromLatin1(info.param.file);
        name.remove(".rar");
        return name.toStdString();
    });

} // namespace
