#include "Kelvra/engine/ZPExtractArchive.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

// The listed node at `path`.
ZPArchiveItemPtr find(const ZPExtractArchive& reader, const QString& path) {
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
    recorder.completions.clear();
    reader.setTempDir(QUrl::fromLocalFile(cache));
    recorder.attach(reader);
    reader.test();
    const QString whole = base + QStringLiteral("/whole");
    const QString chosen = base + QStringLiteral("/chosen");
    QDir().mkpath(whole);
    QDir().mkpath(chosen);
    recorder.attach(reader);
    reader.extract(whole);
    recorder.attach(reader);
    reader.extractItems({find(reader, QStringLiteral("inner"))}, chosen);
    recorder.attach(reader);
    reader.previewItem(find(reader, QStringLiteral("inner/secret.txt")));
    EXPECT_EQ(recorder.completions, (std::vector<qint32>{0, 0, 0, 0}));
    EXPECT_EQ(recorder.passwordRequests, 1) << "the listing's answer serves every later operation";
    EXPECT_EQ(testsupport::readFile(whole + QStringLiteral("/inner/secret.txt")), "seven secrets");
    EXPECT_EQ(treeOf(chosen), (QStringList{QStringLiteral("inner/"), QStringLiteral("inner/secret.txt")}));
    EXPECT_EQ(testsupport::readFile(readerFolderIn(cache) + QStringLiteral("/secret.txt")), "seven secrets");
}
