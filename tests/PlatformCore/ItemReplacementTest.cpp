/*
 * Checks the steps of putting a finished file in place: a private work folder on the destination's
 * file system, then a replacement or a move that refuses to overwrite. The file system matters
 * because a rename cannot cross from one to another. The tests work on real files below the
 * sandbox root, and on shared memory where that is a separate device.
 */
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/RemoveItem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives dev_t(-1) for a path that cannot be examined. stat() follows symbolic links, so the device
// is that of the target.
dev_t deviceOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

} // namespace

TEST(ItemReplacement, TheTemporaryFolderIsPrivateAndOnTheDestinationsFileSystem) {
    const QString home = testsupport::sandboxRoot() + "/replace";
    QDir().mkpath(home);
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/kelvra/tmp/";
    // The second destination joins only where shared memory is a different device from the
    // sandbox; elsewhere the loop runs once. The process id keeps parallel runs apart.
    QStringList destinations = {home + "/out.zip"};
    const QString shm = "/dev/shm/kelvra-replace-" + QString::number(::getpid());
    if (QDir().mkpath(shm) && deviceOf(shm) != deviceOf(home))
        destinations << shm + "/out.zip";
    for (const QString& destination : destinations) {
        const QString folder = platform::makeItemReplacementDirectory(destination);
        SCOPED_TRACE(folder.toStdString());
        // For /dev/shm/kelvra-replace-7/out.zip the folder must begin with
        // /dev/shm/kelvra-replace-7/.kelvra-, right beside the destination, while a destination
        // below home is served from the cache folder.
        const QString expected = destination.startsWith(home) ? cache : shm + "/.kelvra-";
        EXPECT_TRUE(folder.startsWith(expected));
        EXPECT_EQ(deviceOf(folder), deviceOf(QFileInfo(destination).absolutePath()));
        struct stat info {};
        ::stat(QFile::encodeName(folder).constData(), &info);
        // The mask keeps the set-id and sticky bits too, so the mode must be 0700 and nothing
        // more.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // A second request for the same destination gets a folder of its own, so two operations
        // never share one.
        EXPECT_NE(platform::makeItemReplacementDirectory(destination), folder);
    }
    // This folder lies outside the sandbox, so it is removed here together with the work folders
    // made inside it.
    platform::removeItem(shm);
    EXPECT_THROW(platform::makeItemReplacementDirectory(home + "/missing/out.zip"), platform::PosixError);
}

TEST(ItemReplacement, ReplaceSwapsAtomicallyAndMoveNeverOverwrites) {
    const QString root = testsupport::sandboxRoot() + "/swap";
    QDir().mkpath(root);
    testsupport::writeFile(root + "/target", "old");
    testsupport::writeFile(root + "/new", "new");
    platform::replaceItem(root + "/target", root + "/new");
    EXPECT_EQ(testsupport::readFile(root + "/target"), "new");
    EXPECT_FALSE(QFileInfo::exists(root + "/new"));

    testsupport::writeFile(root + "/other", "other");
    try {
        platform::moveItem(root + "/other", root + "/target");
        // Reached only when the move did not throw.
        ADD_FAILURE() << "moved over an existing file";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    // The refused move must leave both files alone: the target is read here, and the source is
    // needed for the next move.
    EXPECT_EQ(testsupport::readFile(root + "/target"), "new");
    platform::moveItem(root + "/other", root + "/moved");
    EXPECT_EQ(testsupport::readFile(root + "/moved"), "other");
    EXPECT_FALSE(QFileInfo::exists(root + "/other"));
}
