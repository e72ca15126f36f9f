/*
 * Makes 7z archives with the 7zz tool and checks how the reader lists, tests, extracts and
 * previews them. Each archive is first listed through openAndList, and with encrypted headers that
 * is where the password is asked for. A password that opened the listing stays with the reader and
 * serves the operations after it, which also decides whether a later failure is blamed on the
 * password or on the data. Completions pile up in one Recorder, so tests clear the listing's entry
 * before they compare codes.
 */
#include "Kelvra/engine/ZPExtractArchive.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

// The listed node at `path`.
ZPArchiveItemPtr find(const ZPExtractArchive& reader, const QString& path) {
    // Folders are looked up by the reader itself. Files are searched for only among the root's
    // children and grandchildren, so "inner/secret.txt" is found but a file one level deeper would
    // not be. A miss records a test failure and returns an empty item instead of null, so the
    // caller can go on using the result.
    if (const ZPArchiveItemPtr folder = reader.dirItem(path))
        return folder;
    for (const ZPArchiveItemPtr& child : reader.root()->children()) {
        if (child->path() == path)
            return child;
        for (const ZPArchiveItemPtr& grandchild : child->children()) {
            if (grandchild->path() == path)
                return grandchild;
        }
    }
    ADD_FAILURE() << "no item " << path.toStdString();
    return std::make_shared<ZPArchiveItem>();
}

} // namespace

TEST(ReaderSevenZipTest, EncryptedHeadersMakeTheListingAskForThePassword) {
    const QString base = freshFolder(QStringLiteral("seven-list"));
    QDir().mkpath(base + QStringLiteral("/src"));
    testsupport::writeFile(base + QStringLiteral("/src/hidden.txt"), "hidden name");
    const QString sevenZip = base + QStringLiteral("/h.7z");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("7zz"),
                                   {QStringLiteral("a"), QStringLiteral("-mhe=on"), QStringLiteral("-pright"),
                                    sevenZip, base + QStringLiteral("/src/hidden.txt")}),
              0);
    // The last field is the number of files the tree should hold: a listing that fails leaves a
    // root that can still be asked and counts 0.
    struct Case {
        const char* what;
        QStringList answers;
        qint32 expect;
        qint64 files;
    };
    const Case cases[] = {
        {"right password", {QStringLiteral("right")}, 0, 1},
        {"refused", {QString()}, 15, 0},
        {"wrong password", {QStringLiteral("wrong")}, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZPExtractArchive reader;
        Recorder recorder;
        recorder.answers = c.answers;
        EXPECT_EQ(openAndList(reader, recorder, sevenZip), c.expect);
        // A wrong password isn't followed by a second prompt within the same listing.
        EXPECT_EQ(recorder.passwordRequests, 1);
        EXPECT_EQ(reader.root()->fileCount(), c.files);
    }
}

TEST(ReaderSevenZipTest, SolidArchiveIsMarkedSolid) {
    const QString base = freshFolder(QStringLiteral("seven-solid"));
    QDir().mkpath(base + QStringLiteral("/src"));
    testsupport::writeFile(base + QStringLiteral("/src/1.txt"), QByteArray(3000, 'a'));
    testsupport::writeFile(base + QStringLiteral("/src/2.txt"), QByteArray(5000, 'b'));
    const QString archive = base + QStringLiteral("/s.7z");
    // Solid mode packs files together in one block, which is why the archive gets two of them.
    // Their sizes, 3000 and 5000, add up to the 8000 checked below.
    ASSERT_EQ(testsupport::runTool(QStringLiteral("7zz"),
                                   {QStringLiteral("a"), QStringLiteral("-ms=on"), archive,
                                    QStringLiteral("1.txt"), QStringLiteral("2.txt")},
                                   base + QStringLiteral("/src")),
              0);
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    EXPECT_TRUE(reader.descriptions()->isSolid());
    EXPECT_EQ(reader.descriptions()->originalSize(), 8000);
}

TEST(ReaderSevenZipTest, EncryptedSevenZipWithItsPassword) {
    const QString base = freshFolder(QStringLiteral("seven"));
    QDir().mkpath(base + QStringLiteral("/src/inner"));
    testsupport::writeFile(base + QStringLiteral("/src/inner/secret.txt"), "seven secrets");
    testsupport::writeFile(base + QStringLiteral("/src/plain.txt"), "plain");
    const QString archive = base + QStringLiteral("/e.7z");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("7zz"),
                                   {QStringLiteral("a"), QStringLiteral("-pkey"), QStringLiteral("-mhe=on"),
                                    archive, QStringLiteral("inner"), QStringLiteral("plain.txt")},
                                   base + QStringLiteral("/src")),
              0);
    const QString cache = base + QStringLiteral("/cache");
    ZPExtractArchive reader;
    Recorder recorder;
    recorder.answers = {QStringLiteral("key")};
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    // Drops the listing's completion, so the four codes compared below belong to the test, the
    // whole extraction, the selected extraction and the preview, in that order.
    recorder.completions.clear();
    reader.setTempDir(QUrl::fromLocalFile(cache));
    // The delegates are attached again before each operation because the reader lets go of them
    // when a run ends.
    recorder.attach(reader);
    reader.test();
    const QString whole = base + QStringLiteral("/whole");
    const QString chosen = base + QStringLiteral("/chosen");
    QDir().mkpath(whole);
    QDir().mkpath(chosen);
    recorder.attach(reader);
    reader.extract(whole);
    recorder.attach(reader);
    // Choosing a folder brings its contents along under the folder's own name, while plain.txt,
    // which wasn't chosen, must stay out.
    reader.extractItems({find(reader, QStringLiteral("inner"))}, chosen);
    recorder.attach(reader);
    reader.previewItem(find(reader, QStringLiteral("inner/secret.txt")));
    EXPECT_EQ(recorder.completions, (std::vector<qint32>{0, 0, 0, 0}));
    EXPECT_EQ(recorder.passwordRequests, 1) << "the listing's answer serves every later operation";
    EXPECT_EQ(testsupport::readFile(whole + QStringLiteral("/inner/secret.txt")), "seven secrets");
    EXPECT_EQ(treeOf(chosen), (QStringList{QStringLiteral("inner/"), QStringLiteral("inner/secret.txt")}));
    // The preview lies directly in the reader's folder: the "inner" part of the entry's path is
    // dropped.
    EXPECT_EQ(testsupport::readFile(readerFolderIn(cache) + QStringLiteral("/secret.txt")), "seven secrets");
}

// A damaged block of an archive whose encrypted headers the listing just opened with the
// password is damage, not a wrong password.
TEST(ReaderSevenZipTest, DamagedBlockBehindEncryptedHeadersIsNoPasswordFault) {
    const QString base = freshFolder(QStringLiteral("seven-damaged"));
    QDir().mkpath(base + QStringLiteral("/src"));
    // The buffer starts uninitialized and the loop fills every byte. The product alone would
    // repeat every 256 bytes; the shifted term breaks that, so bytes 0 and 256 become 0 and 2.
    // Data that packs poorly keeps the packed block long enough to hold the offset damaged below.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 7));
    testsupport::writeFile(base + QStringLiteral("/src/noise.bin"), noise);
    const QString sevenZip = base + QStringLiteral("/d.7z");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("7zz"),
                                   {QStringLiteral("a"), QStringLiteral("-mhe=on"), QStringLiteral("-pright"),
                                    sevenZip, base + QStringLiteral("/src/noise.bin")}),
              0);
    QByteArray bytes = testsupport::readFile(sevenZip);
    // XOR with a nonzero value is sure to change the byte. The headers of a 7z lie behind the
    // packed data, so they stay intact and the listing still succeeds.
    bytes[32 + 1000] = char(bytes[32 + 1000] ^ 0x55); // inside the packed data, after the signature header
    ASSERT_TRUE(testsupport::writeFile(sevenZip, bytes));
    ZPExtractArchive reader;
    Recorder recorder;
    recorder.answers = {QStringLiteral("right")};
    // Success here is what proves the password: the encrypted headers could be read with it. The
    // codes and the takeFailureCode check below depend on that.
    ASSERT_EQ(openAndList(reader, recorder, sevenZip), 0);
    recorder.completions.clear();
    recorder.attach(reader);
    reader.test();
    const QString destination = base + QStringLiteral("/out");
    recorder.attach(reader);
    reader.extract(destination);
    ASSERT_EQ(recorder.completions.size(), 2u);
    for (const qint32 code : recorder.completions) {
        EXPECT_NE(code, 0);
        EXPECT_NE(code, 15) << "a damaged block taken for a wrong password";
    }
    // The windows' rule for a failure while a password is held keeps the damage's own code
    // and the proven password.
    const qint32 extraction = recorder.completions.back();
    // The code comes back unchanged because the listing has proven the password, which is also
    // still held afterwards.
    EXPECT_EQ(reader.takeFailureCode(extraction), extraction);
    EXPECT_EQ(reader.password(), QStringLiteral("right"));

    // A password no listing has proven takes the blame for a failure, and goes.
    ZPExtractArchive unproven;
    // This reader has opened nothing, so its password is only a claim. The same failure code that
    // passed through unchanged above becomes 15 here.
    unproven.setPassword(QStringLiteral("guess"));
    EXPECT_EQ(unproven.takeFailureCode(extraction), 15);
    EXPECT_TRUE(unproven.password().isEmpty());
}
