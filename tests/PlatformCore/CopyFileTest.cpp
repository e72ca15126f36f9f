/*
 * Copies and removes real trees in the sandbox and compares the results with the file system's own
 * records. Each test builds its source in a fresh folder, calls copyItem or removeItem and then
 * checks with lstat, so links are judged as links. The trees hold the awkward cases: read-only
 * folders, dangling links, a FIFO, a socket and a second volume. Some checks look at the source or
 * at neighbouring files after the call, since neither function may change what it was not asked to
 * touch.
 */
#include "Platform/Core/CopyFile.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/RemoveItem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct stat statusOf(const QString& path) {
    // Zeroed first, so that an item that is not there shows no file type instead of stray memory.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Sets access and modification time alike. The flag makes a link receive the times itself instead
// of the file it points to.
void setTimes(const QString& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Clears what an earlier run may have left under the same name, which copyItem would otherwise
// refuse as an existing destination.
QString freshFolder(const QString& name) {
    const QString path = testsupport::sandboxRoot() + "/" + name;
    platform::removeItem(path);
    QDir().mkpath(path);
    return path;
}

} // namespace

TEST(CopyFile, KeepsDataModesTimesAndLinksThroughAWholeTree) {
    const QString root = freshFolder("copytree");
    const QString src = root + "/src";
    testsupport::writeFile(src + "/run.sh", "#!/bin/sh\n");
    // 3 << 20 bytes are 3 MiB, enough that the data is unlikely to pass in a single small buffer.
    testsupport::writeFile(src + "/big.bin", QByteArray(3 << 20, 'b'));
    QDir().mkpath(src + "/locked");
    testsupport::writeFile(src + "/locked/inside.txt", "inside");
    QFile::link("run.sh", src + "/link");
    QFile::link("/nowhere", src + "/dangling");
    ::chmod(QFile::encodeName(src + "/run.sh").constData(), 04751);
    setTimes(src + "/run.sh", 1000000000, 123456789);
    setTimes(src + "/link", 1100000000, 0);
    ::chmod(QFile::encodeName(src + "/locked").constData(), 0555);
    // Comes after the folder has been filled, because creating an entry sets the folder's
    // modification time anew. The copy faces the same order: fill the folder, then apply its mode
    // 0555 and its time.
    setTimes(src + "/locked", 1200000000, 5);

    platform::copyItem(src, root + "/dst");

    const struct {
        const char* name;
        mode_t type;
    } items[] = {{"run.sh", S_IFREG}, {"big.bin", S_IFREG},
                 {"locked", S_IFDIR}, {"locked/inside.txt", S_IFREG},
                 {"link", S_IFLNK},   {"dangling", S_IFLNK}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        const struct stat from = statusOf(src + "/" + item.name);
        const struct stat to = statusOf(root + "/dst/" + item.name);
        // Compared with the table and not just with the source, because two missing items would
        // have equal, zeroed records and pass the checks below.
        EXPECT_EQ(to.st_mode & S_IFMT, item.type);
        EXPECT_EQ(to.st_mode, from.st_mode);
        EXPECT_EQ(to.st_mtim.tv_sec, from.st_mtim.tv_sec);
        EXPECT_EQ(to.st_mtim.tv_nsec, from.st_mtim.tv_nsec);
        EXPECT_EQ(to.st_uid, from.st_uid);
    }
    EXPECT_EQ(testsupport::readFile(root + "/dst/big.bin"), QByteArray(3 << 20, 'b'));
    EXPECT_EQ(QFile::symLinkTarget(root + "/dst/dangling"), "/nowhere");
    // The copied "locked" folder is read-only too, so removal has to cope with a folder that
    // forbids deleting its entries.
    EXPECT_TRUE(platform::removeItem(root + "/dst"));
    EXPECT_FALSE(QFileInfo::exists(root + "/dst"));
    ::chmod(QFile::encodeName(src + "/locked").constData(), 0755);
}

TEST(CopyFile, ASourceThatIsALinkIsCopiedAsTheLink) {
    const QString root = freshFolder("copylink");
    testsupport::writeFile(root + "/folder/file", "x");
    QFile::link(root + "/folder", root + "/to-folder");
    // The link points to a folder with a file in it; following it would create a real folder at
    // the destination.
    platform::copyItem(root + "/to-folder", root + "/copy");
    EXPECT_TRUE(S_ISLNK(statusOf(root + "/copy").st_mode));
    EXPECT_EQ(QFile::symLinkTarget(root + "/copy"), root + "/folder");
}

TEST(CopyFile, SpecialFilesNeverBlockTheCopy) {
    const QString root = freshFolder("copyspecial");
    const QString src = root + "/src";
    QDir().mkpath(src);
    // Opening a FIFO for reading waits for a writer, and there is none here, so a copy that opened
    // it like a file would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src + "/fifo").constData(), 0640), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(src + "/sock");
    // Strictly less, so that at least one byte of the zeroed address remains as the terminator of
    // the path.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket's entry in the source folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    platform::copyItem(src, root + "/dst");
    ::close(sock);

    // The FIFO is made anew with its mode, while the socket is left out without failing the copy.
    const struct stat fifo = statusOf(root + "/dst/fifo");
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
    EXPECT_EQ(fifo.st_mode & 07777, 0640u);
    EXPECT_FALSE(QFileInfo::exists(root + "/dst/sock"));
}

TEST(CopyFile, ExcludedFoldersAreLeftOutWhereverTheyAre) {
    const QString root = freshFolder("copyexclude");
    testsupport::writeFile(root + "/src/keep/file", "keep");
    testsupport::writeFile(root + "/src/keep/temp/partial", "partial");
    // The excluded path is deliberately spelled with a detour: "keep/../keep/temp" has to be
    // recognised as "keep/temp".
    platform::copyItem(root + "/src", root + "/dst", {root + "/src/keep/../keep/temp"});
    EXPECT_EQ(testsupport::readFile(root + "/dst/keep/file"), "keep");
    EXPECT_FALSE(QFileInfo::exists(root + "/dst/keep/temp"));
}

TEST(CopyFile, FailuresNameTheItemAndNeverOverwrite) {
    const QString root = freshFolder("copyfails");
    testsupport::writeFile(root + "/src", "new");
    testsupport::writeFile(root + "/dst", "old");
    // The reported path names the side at fault: the source when it is missing, the destination
    // when it already exists.
    const struct {
        QString from;
        QString to;
        int code;
        QString path;
    } cases[] = {
        {root + "/missing", root + "/x", ENOENT, root + "/missing"},
        {root + "/src", root + "/dst", EEXIST, root + "/dst"},
    };
    for (const auto& c : cases) {
        try {
            platform::copyItem(c.from, c.to);
            ADD_FAILURE() << c.from.toStdString();
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.path(), c.path);
        }
    }
    EXPECT_EQ(testsupport::readFile(root + "/dst"), "old");
}

// The folder "ro" has mode 0500, under which an ordinary user cannot delete its file until the
// mode is changed. The link leads out of the tree, and what lies behind it must survive.
TEST(RemoveItem, RemovesTreesWithoutFollowingLinks) {
    const QString root = freshFolder("remove");
    testsupport::writeFile(root + "/outside/keep.txt", "keep");
    testsupport::writeFile(root + "/tree/ro/file", "x");
    QFile::link(root + "/outside", root + "/tree/link");
    ::chmod(QFile::encodeName(root + "/tree/ro").constData(), 0500);
    EXPECT_TRUE(platform::removeItem(root + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(root + "/tree"));
    EXPECT_EQ(testsupport::readFile(root + "/outside/keep.txt"), "keep");
    // An item that does not exist counts as removed.
    EXPECT_TRUE(platform::removeItem(root + "/never-there"));
}

TEST(CopyFile, LinkedFilesShareTheSourceOnOneVolumeAndAreCopiedAcrossVolumes) {
    const QString root = freshFolder("copylinked");
    const QString src = root + "/src";
    testsupport::writeFile(src + "/deep/a.txt", "alpha");
    QFile::link("deep/a.txt", src + "/link");
    ::chmod(QFile::encodeName(src + "/deep/a.txt").constData(), 0640);
    setTimes(src + "/deep/a.txt", 1000000000, 0);
    // Taken after the mode and the time are set, so it is the state to which both copies and the
    // source itself are compared.
    const struct stat before = statusOf(src + "/deep/a.txt");

    // The second destination is usually on a memory file system, a volume apart from the sandbox.
    // The process id keeps parallel runs from meeting there.
    const QString volumes[] = {root + "/dst", "/dev/shm/kelvra-copylinked-" + QString::number(::getpid())};
    for (const QString& destination : volumes) {
        SCOPED_TRACE(destination.toStdString());
        // Leaves out a destination whose parent folder is absent or not writable on this machine.
        if (!QFileInfo(QFileInfo(destination).path()).isWritable())
            continue;
        platform::copyItem(src, destination, {}, platform::FileData::linkWherePossible);
        const struct stat copy = statusOf(destination + "/deep/a.txt");
        // Asks the device numbers instead of assuming two volumes, so the expectation also fits a
        // machine where both paths share one.
        const bool sameVolume = statusOf(QFileInfo(destination).path()).st_dev == before.st_dev;
        // Equal inode numbers mean a hard link to the source's data; across volumes the file must
        // be one of its own, with the same mode, time and content.
        EXPECT_EQ(copy.st_ino == before.st_ino, sameVolume);
        EXPECT_EQ(copy.st_mode, before.st_mode);
        EXPECT_EQ(copy.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(testsupport::readFile(destination + "/deep/a.txt"), "alpha");
        // Folders and links are always the copy's own.
        EXPECT_NE(statusOf(destination + "/deep").st_ino, statusOf(src + "/deep").st_ino);
        // The link's relative target was kept as written, so it resolves inside the copy and not
        // back into the source.
        EXPECT_EQ(QFile::symLinkTarget(destination + "/link"), destination + "/deep/a.txt");
        EXPECT_TRUE(platform::removeItem(destination));
    }
    // Removing the copy leaves the source as it was.
    const struct stat after = statusOf(src + "/deep/a.txt");
    // A hard link shares its mode with the source, so a removal that loosened permissions on files
    // would show here. The link count is back to its old value once the copy's name is gone.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(testsupport::readFile(src + "/deep/a.txt"), "alpha");
}
