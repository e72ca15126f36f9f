/*
 * Runs StagingDirectory against real folders and checks the disk afterwards: how a clashing name
 * gets its counter, what the staged copy holds, and what is left once the object is gone or its
 * constructor has thrown. The staging folder lives as long as the object, so its path is saved
 * inside a block and looked up again after the block closes. TMPDIR decides where the folder is
 * made, which the last test uses to place it inside its own source.
 */
#include "Kelvra/engine/StagingDirectory.h"
#include "Platform/Core/PosixError.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace creationtest;

// The counter starts at 2 and takes the first free number. Only the last extension stays behind
// it, so "archive.tar.gz" becomes "archive.tar 2.gz", and the leading dot of ".profile" does not
// start an extension.
TEST(StagingDirectory, TakenNamesGetACounterBeforeTheLastExtension) {
    const QString folder = freshFolder("names");
    const struct {
        QString name;
        QStringList taken;
        QString expected;
    } cases[] = {
        {"Report.pdf", {}, "Report.pdf"},
        {"Report.pdf", {"Report.pdf"}, "Report 2.pdf"},
        {"Report.pdf", {"Report.pdf", "Report 2.pdf"}, "Report 3.pdf"},
        {"Photos", {"Photos"}, "Photos 2"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
        {".profile", {".profile"}, ".profile 2"},
    };
    for (const auto& c : cases) {
        // Files left by the case before would count as taken and push the counter up.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& taken : c.taken)
            testsupport::writeFile(folder + "/" + taken, "");
        EXPECT_EQ(StagingDirectory::freeName(folder, c.name), c.expected);
    }
}

TEST(StagingDirectory, CopiesSourcesIntoAPrivateFolderThatGoesWithIt) {
    const QString root = freshFolder("staging");
    // Three folders of one name, told apart by the letter in their file: "z" in "Docs 3" shows
    // that numbers follow the order of the sources.
    for (const char* parent : {"x", "y", "z"})
        testsupport::writeFile(root + "/" + parent + "/Docs/file.txt", parent);
    QString path;
    {
        const StagingDirectory staging({QUrl::fromLocalFile(root + "/x/Docs"),
                                        QUrl::fromLocalFile(root + "/y/Docs"),
                                        QUrl::fromLocalFile(root + "/z/Docs")});
        path = staging.path();
        EXPECT_TRUE(QRegularExpression(
                        "^" + QRegularExpression::escape(temporaryRoot()) +
                        "/VuduzoruzerIviv-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                        .match(path)
                        .hasMatch())
            << path.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask keeps the setuid, setgid and sticky bits, so the mode must be exactly
        // owner-only.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"Docs", "Docs 2", "Docs 3"}));
        EXPECT_EQ(testsupport::readFile(path + "/Docs 3/file.txt"), "z");
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    const StagingDirectory empty({});
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST(StagingDirectory, AFailedCopyNamesTheSourceAndRemovesTheFolder) {
    const QString root = freshFolder("stagingfails");
    testsupport::writeFile(root + "/present.txt", "here");
    try {
        // A constructor that throws leaves no finished object to clean up later, so the folder
        // must already be gone when the exception arrives.
        StagingDirectory(
            {QUrl::fromLocalFile(root + "/present.txt"), QUrl::fromLocalFile(root + "/gone.txt")});
        ADD_FAILURE() << "a missing source was staged";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), root + "/gone.txt");
    }
    EXPECT_EQ(stagingFolders(), QStringList());
}

TEST(StagingDirectory, AStagingFolderInsideASourceIsNotCopiedIntoItself) {
    const QString root = freshFolder("stagingself");
    testsupport::writeFile(root + "/data.txt", "data");
    QDir().mkpath(root + "/skip-me");
    // The user's temporary folder lies inside the source.
    QDir().mkpath(root + "/tmp");
    // Must be set before the object is made, since the staging folder is created under it.
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
    const StagingDirectory staging({QUrl::fromLocalFile(root)}, {root + "/skip-me"});
    const QString copy = staging.path() + "/" + QFileInfo(root).fileName();
    EXPECT_EQ(testsupport::readFile(copy + "/data.txt"), "data");
    EXPECT_FALSE(QFileInfo::exists(copy + "/skip-me"));
    EXPECT_TRUE(staging.path().startsWith(root + "/tmp/"));
    // The temporary folder is copied but arrives empty: the staging folder inside it is left out,
    // or the copy would descend into its own output.
    EXPECT_TRUE(QFileInfo(copy + "/tmp").isDir());
    EXPECT_TRUE(QDir(copy + "/tmp").isEmpty());
}
