/*
 * Checks how an install code is found and written to the tracking record. A code can come from a
 * lookup by the number in a file name, from the download's origin address, or from the trailer of
 * an image file, which may be the running AppImage or the backing file of a mounted loop device.
 * Each test builds its files in a temporary folder and drives AppTracking against it, with a
 * loopback server playing the download site. Settings, the environment and the device root belong
 * to the whole process, so tests set what they need before the call.
 */
#include "Kelvra/tracking/AppTracking.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Rudedoruz/DeviceRoot.h"
#include "tests/support/TestSupport.h"
#include "tests/tracking/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using Reply = LoopbackServer::Reply;

// The ref goes in unescaped, so it must hold no quotes or backslashes: CODE gives
// {"success":true,"ref":"CODE"}.
QByteArray lookupAnswer(const QByteArray& ref) {
    return R"({"success":true,"ref":")" + ref + R"("})";
}

// An image file: `prefix` bytes, then the code with its tag and declared length, then the
// image's own 512-byte trailer.
QByteArray imageBytes(const QByteArray& code, quint64 declaredLength, qsizetype prefix = 1000,
                      const QByteArray& tag = "axzkjyg") {
    // After the code come 7 tag bytes, 8 length bytes and 512 trailer bytes, 527 in all. The
    // length is big-endian and is passed apart from the code, so a test can declare one that does
    // not match.
    QByteArray length(8, '\0');
    qToBigEndian(declaredLength, length.data());
    return QByteArray(prefix, 'x') + code + tag + length + QByteArray(512, 'k');
}

// Gives each test a fresh folder, a record path whose parent folders do not exist yet, and a
// device root without mounts.
class TrackingAttributionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a valid folder the paths below would start at the real root. A fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        record_ = root_ + QStringLiteral("/data/Pextor/tracking.plist");
        // An empty mount table unless a test builds one.
        rdz::DeviceRoot::setPath(root_ + QStringLiteral("/devices"));
    }
    // The device root and APPIMAGE outlive the fixture, so they are reset here; otherwise a later
    // test would find this test's image first.
    void TearDown() override {
        rdz::DeviceRoot::setPath(QStringLiteral("/"));
        qunsetenv("APPIMAGE");
    }

    void setDownloadSite(const QString& site) {
        platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::trackingDownloadSite),
                                               site);
    }
    // Uses EXPECT because an ASSERT cannot return from a function that yields a value. Writing the
    // same name again replaces the earlier image, which the table tests rely on.
    QString image(const QString& name, const QByteArray& bytes) {
        const QString path = root_ + QStringLiteral("/images/") + name;
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    // Reads through a new AppTracking, so the result comes from the file and not from the object
    // under test. An unreadable record and one without a Code key both give nullopt.
    std::optional<QString> recordedCode() {
        const auto info = AppTracking(record_).__trackingInfo();
        if (!info || !info->contains(QStringLiteral("Code")))
            return std::nullopt;
        return info->value(QStringLiteral("Code")).toString();
    }

    // Deletes the folder with its contents when the fixture is destroyed, which happens after
    // TearDown.
    QTemporaryDir dir_{testsupport::sandboxRoot() + QStringLiteral("/attribution-XXXXXX")};
    QString root_;
    QString record_;
};

// The number must be ASCII digits that fill the whole stretch from "_nt" to the extension or the
// end of the name. "Setup_nt12345" therefore works without an extension, while "12a45", an empty
// stretch and "1.2" do not.
TEST_F(TrackingAttributionTest, FileNumberOfTheNameIsLookedUp) {
    // The single reply serves every request, and the limit of 8 matches the eight names, so an
    // unwanted lookup is recorded instead of being cut off.
    LoopbackServer server({Reply{200, lookupAnswer("CODE")}}, 8);
    setDownloadSite(server.site());
    const struct {
        const char* name;
        const char* fileId; // none: no lookup
    } cases[] = {
        {"Setup_nt12345.dmg", "12345"},
        {"Setup_nt12345", "12345"},
        {"Setup_nt12a45.dmg", nullptr},
        {"Setup_nt.dmg", nullptr},
        {"Setup_nt", nullptr},
        {"Setup.v2_nt1.2.dmg", nullptr},
        {"Setup_nt\u0661\u0662\u0663.dmg", nullptr}, // Arabic-Indic digits
        {"Setup_nt\uff11\uff12.dmg", nullptr},       // full-width digits
    };
    AppTracking tracking(record_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup finishes before the call returns, so comparing the count before and after
        // shows whether this name caused a request.
        const qsizetype before = server.requests().size();
        const auto code =
            tracking.__trackingCodeFromName(root_ + QStringLiteral("/") + QString::fromUtf8(c.name));
        if (c.fileId) {
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(server.requests().last().method, "GET");
            EXPECT_EQ(server.requests().last().target, QByteArray("/download/getref.php?fileId=") + c.fileId);
            EXPECT_EQ(code, QStringLiteral("CODE"));
        } else {
            // A missing code is not enough here, since a failed lookup would give the same result;
            // the count shows that no request was made.
            EXPECT_EQ(server.requests().size(), before);
            EXPECT_FALSE(code);
        }
    }
}

// The name stays the same, so the answer alone decides the result. The HTTP status plays no part,
// but success must be a JSON true (1 is refused) and ref must be a string. The large answer is
// valid JSON of more than 71680 bytes and is refused for its size.
TEST_F(TrackingAttributionTest, LookupAnswers) {
    const struct {
        const char* name;
        Reply reply;
        const char* code;
    } cases[] = {
        {"success", {200, lookupAnswer("abc")}, "abc"},
        {"status not examined", {404, lookupAnswer("abc")}, "abc"},
        {"success false", {200, R"({"success":false,"ref":"abc"})"}, nullptr},
        {"success missing", {200, R"({"ref":"abc"})"}, nullptr},
        {"success as a number", {200, R"({"success":1,"ref":"abc"})"}, nullptr},
        {"ref not text", {200, R"({"success":true,"ref":5})"}, nullptr},
        {"not JSON", {200, "<html>busy</html>"}, nullptr},
        {"more than 64 KiB", {200, lookupAnswer(QByteArray(70 * 1024, 'a'))}, nullptr},
        {"too slow", {200, lookupAnswer("abc"), true}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and port, so the site setting has to be renewed with it.
        LoopbackServer server({c.reply}, 2);
        setDownloadSite(server.site());
        AppTracking tracking(record_);
        // Keeps the stalled case short: its reply never comes, and the lookup gives up after 300
        // ms.
        tracking.setLookupTimeout(300);
        // No file is made at this path; the lookup works from the name alone.
        const auto code = tracking.__trackingCodeFromName(QStringLiteral("/x/Setup_nt1.dmg"));
        EXPECT_EQ(server.requests().size(), 1);
        // The message is built when the check fails, which means code holds a value there; 40
        // characters keep the 70 KiB case readable.
        if (c.code)
            EXPECT_EQ(code, QString::fromLatin1(c.code));
        else
            EXPECT_FALSE(code) << code->left(40).toStdString();
    }
}

// The name would qualify for a lookup, so the site is what stops it. Plain http is accepted for
// the loopback address, as the other tests show, but not for another host, and ftp is refused even
// on the loopback.
TEST_F(TrackingAttributionTest, NoLookupWithoutAnAllowedSite) {
    AppTracking tracking(record_);
    for (const QString& site :
         {QString(), QStringLiteral("http://192.0.2.1"), QStringLiteral("ftp://127.0.0.1")}) {
        SCOPED_TRACE(site.toStdString());
        setDownloadSite(site);
        EXPECT_FALSE(tracking.__trackingCodeFromName(QStringLiteral("/x/Setup_nt1.dmg")));
    }
}

TEST_F(TrackingAttributionTest, TrailerTable) {
    // 4095 bytes is the longest code the trailer reader accepts; the table also tries 4096.
    const QByteArray full(4095, 'a');
    // Lengths count bytes, not characters: the accented case declares 5 bytes for 3 characters. A
    // zero byte ends the text, so "abc\0def" reads as "abc" and a leading zero leaves no code.
    // Invalid or cut UTF-8 rejects the whole code.
    const struct {
        // The size cases sit on the boundary. "abc" without a prefix makes 530 bytes, which fits a
        // declared 3 (527 + 3) but not a declared 4 (531). A length of 2^63 does not fit a signed
        // 64-bit number, so it must be refused before it is used in offset arithmetic.
        const char* name;
        QByteArray bytes;
        std::optional<QString> code;
    } cases[] = {
        {"one byte", imageBytes("Q", 1), QStringLiteral("Q")},
        {"4095 bytes", imageBytes(full, 4095), QString::fromLatin1(full)},
        {"length 0", imageBytes("", 0), std::nullopt},
        {"length 4096", imageBytes(QByteArray(4096, 'a'), 4096), std::nullopt},
        {"zero byte inside", imageBytes(QByteArray("abc\0def", 7), 7), QStringLiteral("abc")},
        {"zero byte first", imageBytes(QByteArray("\0abc", 4), 4), std::nullopt},
        {"UTF-8 text", imageBytes("\xc3\xa9t\xc3\xa9", 5), QStringLiteral("\u00e9t\u00e9")},
        {"invalid UTF-8", imageBytes("ab\xff\xfe", 4), std::nullopt},
        {"cut UTF-8 sequence", imageBytes("ab\xc3", 3), std::nullopt},
        {"other tag", imageBytes("abc", 3, 1000, "axzkjyh"), std::nullopt},
        {"exactly 527 + L bytes", imageBytes("abc", 3, 0), QStringLiteral("abc")},
        {"shorter than 527 + L", imageBytes("abc", 4, 0), std::nullopt},
        {"huge length", imageBytes("abc", quint64(1) << 63), std::nullopt},
        {"shorter than the trailer", QByteArray(526, 'k'), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    AppTracking tracking(record_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = image(QStringLiteral("trailer.img"), c.bytes);
        EXPECT_EQ(tracking.__trackingCodeFromDmg(path), c.code);
    }
    // A file that cannot be opened gives no code, the same as one without a trailer.
    EXPECT_FALSE(tracking.__trackingCodeFromDmg(root_ + QStringLiteral("/missing.img")));
}

// Only codes fit for a link are kept: one from the server that is not falls back to the
// trailer, one in the trailer that is not leaves the record alone.
TEST_F(TrackingAttributionTest, LookupFailuresAndUnfitCodesFallBackToTheTrailer) {
    // Every image has a name with a number and a trailer with a matching length, so both sources
    // are on offer. The longest code kept is 1024 characters, and 1025 falls back. The "&" and the
    // space make a code unfit.
    const struct {
        const char* name;
        Reply reply;
        // The code placed in the image, not the finished trailer bytes.
        QByteArray trailer;
        std::optional<QString> recorded;
    } cases[] = {
        {"found by name", {200, lookupAnswer("byName")}, "inTrailer", QStringLiteral("byName")},
        {"answer false", {200, R"({"success":false})"}, "inTrailer", QStringLiteral("inTrailer")},
        {"not JSON", {200, "oops"}, "inTrailer", QStringLiteral("inTrailer")},
        {"too much",
         {200, lookupAnswer(QByteArray(70 * 1024, 'a'))},
         "inTrailer",
         QStringLiteral("inTrailer")},
        {"code with &", {200, lookupAnswer("a&b=c")}, "inTrailer", QStringLiteral("inTrailer")},
        {"code too long",
         {200, lookupAnswer(QByteArray(1025, 'a'))},
         "inTrailer",
         QStringLiteral("inTrailer")},
        {"longest code", {200, lookupAnswer(QByteArray(1024, 'a'))}, "inTrailer", QString(1024, u'a')},
        {"unfit trailer", {200, R"({"success":false})"}, "in trailer", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run without a usable code leaves the record as it is, so the code of the previous case
        // would otherwise still be read. The last case depends on this.
        QFile::remove(record_);
        LoopbackServer server({c.reply}, 2);
        setDownloadSite(server.site());
        // APPIMAGE makes this file the one examined: "_nt42" triggers the lookup, and the trailer
        // stands behind it.
        qputenv("APPIMAGE", QFile::encodeName(image(QStringLiteral("Kelvra_nt42.AppImage"),
                                                    imageBytes(c.trailer, quint64(c.trailer.size())))));
        AppTracking(record_).updateTrackingCode();
        // One request is expected even where the trailer wins: the lookup is tried first and not
        // repeated.
        EXPECT_EQ(server.requests().size(), 1);
        EXPECT_EQ(recordedCode(), c.recorded);
    }
}

TEST_F(TrackingAttributionTest, RecordKeepsOtherKeysAndItsFolderIsMade) {
    // The name has no "_nt" number, so the code comes from the trailer without a lookup.
    qputenv("APPIMAGE", QFile::encodeName(image(QStringLiteral("Kelvra.AppImage"), imageBytes("NEW", 3))));
    AppTracking(record_).updateTrackingCode();
    EXPECT_EQ(recordedCode(), QStringLiteral("NEW"));
    // Qt's permission flags are hexadecimal digits, not octal. The mask drops the owner digit, and
    // 0x0700 means full access for the current user and none for group and others. The outer
    // folder, made in the same run, must match.
    EXPECT_EQ(QFileInfo(QFileInfo(record_).absolutePath()).permissions() & 0x0777, 0x0700);
    EXPECT_EQ(QFileInfo(root_ + QStringLiteral("/data")).permissions() & 0x0777, 0x0700);
    EXPECT_TRUE(testsupport::readFile(record_).startsWith("<?xml"));

    // Starts again from a record with an old code and two foreign keys, one text and one integer.
    ASSERT_TRUE(testsupport::writeFile(record_, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTD/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>Code</key><string>OLD</string>
<key>Installer</key><string>kept</string>
<key>Count</key><integer>7</integer>
</dict></plist>
)"));
    // APPIMAGE still names the same image, so NEW is written a second time, now over OLD.
    AppTracking(record_).updateTrackingCode();
    const auto info = AppTracking(record_).__trackingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(QStringLiteral("Code")).toString(), QStringLiteral("NEW"));
    EXPECT_EQ(info->value(QStringLiteral("Installer")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(info->value(QStringLiteral("Count")).toLongLong(), 7);
    // Three keys show that Code was replaced and nothing was added or dropped.
    EXPECT_EQ(info->size(), 3);
}

// The image holds no tag and no volume is mounted, so there is no code to record. Even a record
// that cannot be parsed must then stay as it was, byte for byte.
TEST_F(TrackingAttributionTest, NoCodeLeavesTheRecordAlone) {
    ASSERT_TRUE(testsupport::writeFile(record_, "not a property list"));
    qputenv("APPIMAGE", QFile::encodeName(image(QStringLiteral("Kelvra.AppImage"), QByteArray(4000, 'x'))));
    AppTracking(record_).updateTrackingCode();
    EXPECT_EQ(testsupport::readFile(record_), "not a property list");
    EXPECT_FALSE(AppTracking(record_).__trackingInfo());
}

TEST_F(TrackingAttributionTest, OriginAddressOfTheDownloadNamesTheFile) {
    LoopbackServer server({Reply{200, lookupAnswer("fromOrigin")}}, 2);
    setDownloadSite(server.site());
    // The local name has no number, so a lookup can come only from the origin address. The trailer
    // holds another code to show which source wins.
    const QString path = image(QStringLiteral("download.img"), imageBytes("inTrailer", 9));
    // The last path segment gives 777; the query after "?" must not get in the way.
    const QByteArray origin = "https://downloads.example/files/Setup_nt777.dmg?session=1";
    // Not every file system takes user attributes. Without the attribute the test has nothing to
    // check, so it is skipped.
    if (setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", origin.constData(),
                 size_t(origin.size()), 0) != 0)
        GTEST_SKIP() << "the temporary file system refuses user attributes: " << std::strerror(errno);
    qputenv("APPIMAGE", QFile::encodeName(path));
    AppTracking(record_).updateTrackingCode();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/download/getref.php?fileId=777");
    EXPECT_EQ(recordedCode(), QStringLiteral("fromOrigin"));
}

// A small /sys and mount table: a disk partition, a tmpfs, two loop devices with image
// files, and a partitioned loop device.
class TrackingLoopDeviceTest : public TrackingAttributionTest {
protected:
    void SetUp() override {
        // Must run first, because it sets root_, from which devices_ is built.
        TrackingAttributionTest::SetUp();
        devices_ = root_ + QStringLiteral("/devices");
        QDir().mkpath(devices_ + QStringLiteral("/sys/class/block"));
        block(QStringLiteral("/sys/devices/pci0000:00/block/sda"), "8:0");
        block(QStringLiteral("/sys/devices/pci0000:00/block/sda/sda1"), "8:1", true);
        // The minor number is the text after "loop", so loop1 becomes 7:1.
        for (const char* name : {"loop0", "loop1", "loop2"})
            block(QStringLiteral("/sys/devices/virtual/block/") + QLatin1String(name),
                  QByteArray("7:") + QByteArray(name + 4));
        // The partition's number, 259:0, does not resemble its disk's 7:2. The link between them
        // is the folder: loop2p1 lies inside loop2.
        block(QStringLiteral("/sys/devices/virtual/block/loop2/loop2p1"), "259:0", true);
    }

    // A failed ASSERT leaves this helper, not the test that called it.
    void file(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(testsupport::writeFile(devices_ + path, bytes));
    }
    // Both paths are taken below the fake root, so the links never lead into the real /sys.
    void link(const QString& path, const QString& target) {
        QDir().mkpath(QFileInfo(devices_ + path).absolutePath());
        ASSERT_TRUE(QFile::link(devices_ + target, devices_ + path)) << path.toStdString();
    }
    // Builds one device folder and the links that lead to it by name and by number. A partition is
    // marked by its "partition" file and gets no entry in /sys/block, which holds whole disks.
    void block(const QString& path, const QByteArray& dev, bool partition = false) {
        const QString name = path.section(QLatin1Char('/'), -1);
        file(path + QStringLiteral("/uevent"), "DEVNAME=" + name.toUtf8() + "\n");
        file(path + QStringLiteral("/dev"), dev + "\n");
        if (partition)
            file(path + QStringLiteral("/partition"), "1\n");
        else
            link(QStringLiteral("/sys/block/") + name, path);
        link(QStringLiteral("/sys/class/block/") + name, path);
        link(QStringLiteral("/sys/dev/block/") + QString::fromLatin1(dev), path);
    }
    // The file belongs to the whole loop device, so a partition such as loop2p1 has none of its
    // own.
    void backingFile(const char* loop, const QString& image) {
        file(QStringLiteral("/sys/devices/virtual/block/") + QLatin1String(loop) +
                 QStringLiteral("/loop/backing_file"),
             QFile::encodeName(image) + "\n");
    }
    void mounts(const QByteArray& table) { file(QStringLiteral("/proc/self/mountinfo"), table); }

    QString devices_;
};

// Volumes are tried in the order of the mount table. The disk and the tmpfs have no image and
// plain.img has no code, so FIRST is taken before SECOND.
TEST_F(TrackingLoopDeviceTest, FirstVolumeWithACodeWins) {
    backingFile("loop0", image(QStringLiteral("plain.img"), QByteArray(2000, 'p')));
    backingFile("loop1", image(QStringLiteral("first.img"), imageBytes("FIRST", 5)));
    backingFile("loop2", image(QStringLiteral("second.img"), imageBytes("SECOND", 6)));
    mounts("21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
           "22 1 0:25 / /tmp rw - tmpfs tmpfs rw\n"
           "23 1 7:0 / /media/plain ro - iso9660 /dev/loop0 ro\n"
           "24 1 7:1 / /media/first ro - iso9660 /dev/loop1 ro\n"
           "25 1 259:0 / /media/second ro - ext4 /dev/loop2p1 ro\n");
    AppTracking tracking(record_);
    // The mount line gives 259:0, which leads to loop2p1; from there the parent folder loop2
    // supplies the image path.
    EXPECT_EQ(tracking.__mountPoint2BSDName(QStringLiteral("/media/second")), QStringLiteral("loop2p1"));
    EXPECT_EQ(tracking.__bsdName2DMGPath(QStringLiteral("loop2p1")),
              root_ + QStringLiteral("/images/second.img"));
    // No result for a tmpfs without a block device, for a disk partition without a backing file,
    // or for a name that contains a path, although loop1 itself has an image.
    EXPECT_FALSE(tracking.__mountPoint2BSDName(QStringLiteral("/tmp")));
    EXPECT_FALSE(tracking.__bsdName2DMGPath(QStringLiteral("sda1")));
    EXPECT_FALSE(tracking.__bsdName2DMGPath(QStringLiteral("../loop1")));

    tracking.updateTrackingCode();
    EXPECT_EQ(recordedCode(), QStringLiteral("FIRST"));

    // The AppImage that runs Kelvra comes before every volume.
    qputenv("APPIMAGE", QFile::encodeName(image(QStringLiteral("Kelvra.AppImage"), imageBytes("APP", 3))));
    tracking.updateTrackingCode();
    EXPECT_EQ(recordedCode(), QStringLiteral("APP"));
}

// With this as the sole mounted volume, the code can be found only by going from the partition to
// its disk.
TEST_F(TrackingLoopDeviceTest, PartitionedLoopDeviceIsFoundThroughItsWholeDisk) {
    backingFile("loop2", image(QStringLiteral("second.img"), imageBytes("SECOND", 6)));
    mounts("25 1 259:0 / /media/second ro - ext4 /dev/loop2p1 ro\n");
    AppTracking(record_).updateTrackingCode();
    EXPECT_EQ(recordedCode(), QStringLiteral("SECOND"));
}

TEST_F(TrackingLoopDeviceTest, InstallRunRecordsTheCodeAndEndsWithZero) {
    // runInstall() takes no record path, so the setting has to name the test's file before the
    // call.
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::trackingRecordPath), record_);
    backingFile("loop1", image(QStringLiteral("first.img"), imageBytes("FIRST", 5)));
    mounts("24 1 7:1 / /media/first ro - iso9660 /dev/loop1 ro\n");
    EXPECT_EQ(AppTracking::runInstall(), 0);
    EXPECT_EQ(recordedCode(), QStringLiteral("FIRST"));
}

} // namespace
