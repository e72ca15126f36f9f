// Two archives from libarchive's own tests, each the only sample of a kind that real
// writers make and no packaged tool here makes on demand, kept beside the project: the
// reader reads them as sound or as damaged, each as its bytes say.
#include "Kelvra/engine/ZPArchiveItem.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

QString peerFolder() {
    return testsupport::sharedFixtureFolder("peer", "KELVRA_PEER_FIXTURES");
}

// Why a test is skipped where its fixture is absent.
std::string absent(const QString& path) {
    return "no " + QFileInfo(path).fileName().toStdString() + " in " + peerFolder().toStdString() +
           " (set KELVRA_PEER_FIXTURES to the folder that holds it)";
}

QByteArray md5Of(const QString& path) {
    return QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Md5).toHex();
}

} // namespace

// One stored entry whose headers declare 4,294,967,301 bytes while its data holds five, and
// whose CRC agrees with those five. A stored entry's two sizes must be equal, so the entry is
// damaged: it lists as declared, fails its test, and extraction writes nothing for it rather
// than five bytes and four gigabytes of zeros that no checksum vouches for.
TEST(ReaderPeerFixtures, ZipEntryWhoseStoredSizesDisagreeIsDamaged) {
    const QString archive =
        peerFolder() + QStringLiteral("/test_read_format_zip_uncompressed_size_off_by_4gib.zip");
    if (!QFileInfo::exists(archive))
        GTEST_SKIP() << absent(archive);
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    ASSERT_EQ(reader.root()->children().size(), 1);
    const auto& entry = reader.root()->children().first();
    EXPECT_EQ(entry->name(), QStringLiteral("hello.txt"));
    EXPECT_EQ(entry->originalSize(), 4294967301LL);
    recorder.attach(reader);
    recorder.completions.clear();
    reader.test();
    EXPECT_EQ(recorder.completions, std::vector<qint32>{platform::readerror::VerificationFailed});
    const QString destination = freshFolder(QStringLiteral("past-4gib"));
    recorder.attach(reader);
    recorder.completions.clear();
    reader.extract(destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{platform::readerror::VerificationFailed});
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
}

// An ISO 9660 image, compress'd, whose files are zisofs-compressed, with a hard link:
// both names are written whole, as bsdtar writes them, and the run ends with 0.
TEST(ReaderPeerFixtures, ZisofsImageExtractsFileAndHardLink) {
    const QString archive = peerFolder() + QStringLiteral("/test_read_format_iso_zisofs.iso.Z");
    if (!QFileInfo::exists(archive))
        GTEST_SKIP() << absent(archive);
    const QString base = freshFolder(QStringLiteral("zisofs"));
    const QString cache = base + QStringLiteral("/cache");
    const QString destination = base + QStringLiteral("/out");
    QDir().mkpath(cache);
    QDir().mkpath(destination);
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(cache));
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    recorder.attach(reader);
    recorder.completions.clear();
    reader.extract(destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{0});
    for (const char* name : {"file", "hardlink"}) {
        SCOPED_TRACE(name);
        const QString path = destination + '/' + QLatin1String(name);
        EXPECT_EQ(QFileInfo(path).size(), 12345684);
        EXPECT_EQ(md5Of(path), "fc9f36dad727270356bf49b06331adb8"); // what bsdtar writes
    }
}
