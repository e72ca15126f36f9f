#include "Rudedoruz/NSFileManagerExt.h"
#include "Rudedoruz/URLExt.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using rdz::NSFileManagerExt;
using rdz::URLExt;

namespace {

// A folder holding one of every kind of item the helpers meet.
class FileTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        ASSERT_TRUE(testsupport::writeFile(path("folder/ten"), "0123456789"));
        ASSERT_TRUE(testsupport::writeFile(path("folder/sub/five"), "01234"));
        ASSERT_TRUE(testsupport::writeFile(path("big"), QByteArray(1000, 'x')));
        ASSERT_TRUE(QDir().mkpath(path("empty")));
        ASSERT_EQ(::symlink("folder", native("folderLink")), 0);
        ASSERT_EQ(::symlink("../big", native("folder/sub/bigLink")), 0);
        ASSERT_EQ(::mkfifo(native("fifo"), 0600), 0);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(path("socket"));
        ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override { ::close(socket_); }
    QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
    const char* native(const char* relative) {
        keep_ = QFile::encodeName(path(QString::fromUtf8(relative)));
        return keep_.constData();
    }

    QTemporaryDir dir_{testsupport::sandboxRoot() + QStringLiteral("/tree-XXXXXX")};
    QString root_;
    QByteArray keep_;
    int socket_ = -1;
};

} // namespace

TEST_F(FileTree, IsDirectoryNeverFollowsLinks) {
    const struct {
        const char* item;
        bool folder;
    } cases[] = {{"folder", true},  {"empty", true}, {"folderLink", false}, {"missing", false},
                 {"socket", false}, {"fifo", false}, {"big", false},        {"folder/sub/", true}};
    for (const auto& c : cases)
        EXPECT_EQ(NSFileManagerExt::isDirectory(path(QString::fromUtf8(c.item))), c.folder) << c.item;
    EXPECT_FALSE(NSFileManagerExt::isDirectory(QString()));
}

TEST_F(FileTree, FileSizeOfItemsAndFolders) {
    ASSERT_TRUE(testsupport::writeFile(path("hidden/.dot"), "abc"));
    ASSERT_TRUE(testsupport::writeFile(path("hidden/.inner/x"), "ab"));
    const struct {
        const char* item;
        qint64 size;
    } cases[] = {
        {"missing", 0},
        {"big", 1000},
        {"folderLink", 6}, // the link itself: the length of "folder"
        {"fifo", 0},       // never opened, so the walk cannot block on it
        {"empty", 0},
        // 10 + 5 + the link to the big file, counted with its own size (6, "../big").
        {"folder", 21},
        {"folder/", 21},
        {"hidden", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSFileManagerExt::fileSize(path(QString::fromUtf8(c.item))), c.size) << c.item;
}

TEST_F(FileTree, FolderThatCannotBeListedIsLeftOut) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    ASSERT_TRUE(testsupport::writeFile(path("locked/inside"), "1234"));
    ASSERT_TRUE(testsupport::writeFile(path("locked-parent/seen"), "12"));
    ASSERT_TRUE(QDir().rename(path("locked"), path("locked-parent/locked")));
    ASSERT_EQ(::chmod(native("locked-parent/locked"), 0), 0);
    EXPECT_EQ(NSFileManagerExt::fileSize(path("locked-parent")), 2);
    ::chmod(native("locked-parent/locked"), 0700);
}

TEST(MountPoint, MatchesWholePathComponents) {
    const QStringList volumes = {QStringLiteral("/"), QStringLiteral("/mnt/data"),
                                 QStringLiteral("/mnt/data2"), QStringLiteral("/mnt/data/inner/")};
    const struct {
        const char* path;
        const char* volume;
    } cases[] = {
        {"/mnt/data2/x", "/mnt/data2"},
        {"/mnt/data/x", "/mnt/data"},
        {"/mnt/data", "/mnt/data"},
        {"/mnt/data/", "/mnt/data"},
        {"/mnt/datax/y", "/"},
        {"/mnt/data/inner/y", "/mnt/data/inner"},
        {"/mnt/data/innerx", "/mnt/data"},
        {"/mnt/data/../data2/z", "/mnt/data2"},
        {"/etc", "/"},
    };
    for (const auto& c : cases) {
        const auto found = URLExt::mountPoint(QUrl::fromLocalFile(QString::fromUtf8(c.path)), volumes);
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->toLocalFile(), QString::fromUtf8(c.volume)) << c.path;
    }
    EXPECT_FALSE(URLExt::mountPoint(QUrl::fromLocalFile(QStringLiteral("/x")), {}));
    EXPECT_FALSE(URLExt::mountPoint(QUrl::fromLocalFile(QStringLiteral("/x")), {QStringLiteral("/mnt")}));
    EXPECT_FALSE(URLExt::mountPoint(QUrl(QStringLiteral("https://example.invalid/x")), volumes));
}

TEST(MountPoint, RealVolumeHoldsThePath) {
    const QString here = testsupport::sandboxRoot();
    const auto found = URLExt::mountPoint(QUrl::fromLocalFile(here));
    ASSERT_TRUE(found);
    const QString volume = found->toLocalFile();
    EXPECT_TRUE(volume == QLatin1String("/") || here == volume || here.startsWith(volume + QLatin1Char('/')))
        << volume.toStdString();
}

TEST(FilesystemSizes, VolumeFiguresAgreeAndMissingPathsGiveNone) {
    const QUrl here = QUrl::fromLocalFile(testsupport::sandboxRoot());
    const auto free = URLExt::filesystemFreeSizes(here);
    const auto total = URLExt::filesystemSizes(here);
    const auto used = URLExt::filesystemUsedSizes(here);
    ASSERT_TRUE(free && total && used);
    EXPECT_GT(*total, 0);
    EXPECT_LE(*free, *total);
    // Other processes write to the same volume between the reads.
    EXPECT_NEAR(double(*used), double(*total - *free), 256.0 * 1024 * 1024);

    const QUrl missing = QUrl::fromLocalFile(testsupport::sandboxRoot() + QStringLiteral("/missing/x"));
    EXPECT_FALSE(URLExt::filesystemFreeSizes(missing));
    EXPECT_FALSE(URLExt::filesystemSizes(missing));
    EXPECT_FALSE(URLExt::filesystemUsedSizes(missing));
}

TEST_F(FileTree, LastModifiedTimeIsTheItemsOwn) {
    const timespec fileTime[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
    const timespec linkTime[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native("big"), fileTime, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, native("folderLink"), linkTime, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(URLExt::lastModifiedTime(QUrl::fromLocalFile(path("big"))),
              QDateTime::fromMSecsSinceEpoch(1700000000250));
    EXPECT_EQ(URLExt::lastModifiedTime(QUrl::fromLocalFile(path("folderLink"))),
              QDateTime::fromMSecsSinceEpoch(1600000000000));
    EXPECT_FALSE(URLExt::lastModifiedTime(QUrl::fromLocalFile(path("missing"))));
}
