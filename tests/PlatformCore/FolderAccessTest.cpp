/*
 * Exercises file references, bookmarks, access counting and the read/write check against real
 * folders below the test sandbox. Each test gets its folders from the fixture, changes the disk by
 * renames, removals or mode bits, and then asks the platform functions again. The folders share
 * one parent and nothing is removed between tests, so each test uses folder names of its own.
 */
#include "Platform/Core/FolderAccess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FolderAccess : public ::testing::Test {
protected:
    // Succeeds for a folder that is already there, since mkpath() accepts an existing path. An
    // empty name gives the shared parent with a trailing slash, which the test of odd names uses
    // as a prefix.
    QString folder(const QString& name) {
        const QString path = testsupport::sandboxRoot() + QStringLiteral("/access/") + name;
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(FolderAccess, ReferenceFollowsTheItemAcrossRenamesAndIsEmptyWhenMissing) {
    const QString original = folder(QStringLiteral("original"));
    const QUrl reference = platform::fileReferenceURL(original);
    ASSERT_TRUE(reference.isValid());
    EXPECT_TRUE(reference.toString().startsWith(QStringLiteral("file:///.file/id=")));

    // The new name stays in the same parent, so the rename keeps to one file system and the folder
    // keeps its inode.
    const QString renamed = QFileInfo(original).absolutePath() + QStringLiteral("/renamed");
    ASSERT_TRUE(QDir().rename(original, renamed));
    EXPECT_EQ(platform::fileReferenceURL(renamed), reference);
    EXPECT_TRUE(platform::fileReferenceURL(original).isEmpty());
    // The first folder still exists under its new name, so this one cannot have taken over its
    // inode and must get a different reference.
    EXPECT_NE(platform::fileReferenceURL(folder(QStringLiteral("other"))), reference);
}

TEST_F(FolderAccess, BookmarkGoesStaleWhenItsFolderIsReplaced) {
    const QString path = folder(QStringLiteral("kept"));
    const QByteArray bookmark = platform::bookmarkData(path);
    ASSERT_FALSE(bookmark.isEmpty());

    auto resolved = platform::resolveBookmarkData(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->isStale);

    // The same name, another folder (the old one moved aside, so its inode stays taken).
    ASSERT_TRUE(QDir().rename(path, path + QStringLiteral("-old")));
    // The bookmarked path exists again here, so a check of the path alone would call the bookmark
    // fresh.
    ASSERT_TRUE(QDir().mkpath(path));
    resolved = platform::resolveBookmarkData(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->isStale);

    // With nothing left at the path the bookmark still resolves, only marked stale. No result at
    // all is what data that is not a bookmark gets, as the next test shows.
    ASSERT_TRUE(QDir(path).removeRecursively());
    resolved = platform::resolveBookmarkData(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->isStale);
}

TEST_F(FolderAccess, BookmarkKeepsOddNamesAndRefusesForeignData) {
    // A line feed in the name must not cut the record short.
    const QByteArray raw = QFile::encodeName(folder(QString())) + "caf\xc3\xa9\nline";
    // Made with the raw bytes, so the name on disk is exactly the one compared below. A folder
    // left from an earlier run would fail this with EEXIST.
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    const QString path = QFile::decodeName(raw);
    const auto resolved = platform::resolveBookmarkData(platform::bookmarkData(path));
    ASSERT_TRUE(resolved.has_value());
    // Compared as encoded bytes, which would show a lost line feed or a changed accent.
    EXPECT_EQ(QFile::encodeName(resolved->path), raw);
    EXPECT_FALSE(resolved->isStale);

    EXPECT_TRUE(platform::bookmarkData(path + QStringLiteral("-missing")).isEmpty());
    // Empty data and a bare word lack the first line the other two have. Of those, one has a
    // letter in its second line and the other ends with nothing after its third.
    for (const QByteArray& foreign :
         {QByteArray(), QByteArray("bookmark"), QByteArray("kelvra-bookmark-1\nx\n1\n/tmp"),
          QByteArray("kelvra-bookmark-1\n1\n2\n")})
        EXPECT_FALSE(platform::resolveBookmarkData(foreign).has_value()) << foreign.constData();
}

TEST_F(FolderAccess, AccessIsCountedAndNeedsAReachableItem) {
    const QString path = folder(QStringLiteral("counted"));
    EXPECT_TRUE(platform::startAccessingSecurityScopedResource(path));
    // A trailing slash names the same item, so this start must raise the count of the plain path
    // from 1 to 2.
    EXPECT_TRUE(platform::startAccessingSecurityScopedResource(path + QStringLiteral("/")));
    EXPECT_EQ(platform::securityScopedAccessCount(path), 2);
    platform::stopAccessingSecurityScopedResource(path);
    platform::stopAccessingSecurityScopedResource(path);
    // One stop more than there were starts: the count goes 2, 1, 0 and must stay at 0 instead of
    // turning negative.
    platform::stopAccessingSecurityScopedResource(path);
    EXPECT_EQ(platform::securityScopedAccessCount(path), 0);

    EXPECT_FALSE(platform::startAccessingSecurityScopedResource(path + QStringLiteral("/missing")));
    EXPECT_EQ(platform::securityScopedAccessCount(path + QStringLiteral("/missing")), 0);
}

TEST_F(FolderAccess, ReadWriteTestFollowsTheModeBits) {
    const QString path = folder(QStringLiteral("modes"));
    EXPECT_TRUE(platform::isReadableAndWritable(path));
    EXPECT_FALSE(platform::isReadableAndWritable(path + QStringLiteral("/missing")));
    // Mode bits do not hold root back, so the check below would fail for it. The two checks above
    // have already run by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    // 0500 takes away writing but leaves reading and searching, so it is the write half of the
    // test that has to say no.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0500), 0);
    EXPECT_FALSE(platform::isReadableAndWritable(path));
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

} // namespace
