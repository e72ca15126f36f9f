#include "Kelvra/engine/ArchiveService.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace creationtest;

namespace {

struct FormatCase {
    ArchiveFormat format;
    QByteArray magic;
    qsizetype magicOffset;
    bool hasFolderEntriesForFullFolders;
};

const FormatCase formatCases[] = {
    {ArchiveFormat::sevenZip, QByteArray("7z\xBC\xAF\x27\x1C", 6), 0, true},
    {ArchiveFormat::zip, "PK\x03\x04", 0, false},
    {ArchiveFormat::tar, "ustar", 257, true},
    {ArchiveFormat::tarGzip, "\x1F\x8B", 0, true},
    {ArchiveFormat::tarXz,
     "\xFD"
     "7zXZ",
     0, true},
};

} // namespace

TEST(CreationRoundTrip, EveryFormatKeepsFilesEmptyFoldersLinksNamesAndClashingSources) {
    const QString root = freshFolder("roundtrip");
    const QList<QUrl> sources = makeSourceTree(root);
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        const QString destination = root + "/out/archive." + rawValue(c.format).toLower();
        QDir().mkpath(root + "/out");
        Reports reports;
        ArchiveService().create(requestFor(sources, destination, c.format), reports.reporter());

        const QByteArray bytes = testsupport::readFile(destination);
        EXPECT_EQ(bytes.mid(c.magicOffset, c.magic.size()), c.magic);
        QString error;
        const QMap<QString, Entry> entries = readArchive(destination, std::nullopt, &error);
        ASSERT_FALSE(entries.isEmpty()) << error.toStdString();
        EXPECT_EQ(entries.value("Docs/a.txt").data, "alpha\n");
        EXPECT_EQ(entries.value("Docs/déjà vu.txt").data, QByteArray(5000, 'x'));
        EXPECT_EQ(entries.value("Docs 2/b.txt").data, "bravo\n");
        ASSERT_TRUE(entries.contains("Docs/empty"));
        EXPECT_EQ(entries.value("Docs/empty").type, Entry::Type::folder);
        ASSERT_TRUE(entries.contains("Docs/link"));
        EXPECT_EQ(entries.value("Docs/link").type, Entry::Type::link);
        EXPECT_EQ(entries.value("Docs/link").linkTarget, "a.txt");
        EXPECT_EQ(entries.contains("Docs"), c.hasFolderEntriesForFullFolders);
        EXPECT_TRUE(sevenZipTestPasses(destination));
        EXPECT_FALSE(reports.calls.empty());
    }
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST(CreationRoundTrip, PasswordProtectedArchivesOpenOnlyWithTheirPassword) {
    const QString root = freshFolder("passwords");
    const QList<QUrl> sources = makeSourceTree(root);
    const struct {
        ArchiveFormat format;
        bool useAES;
        bool encryptFileNames;
        const char* method; // as 7zz describes the entries
    } cases[] = {
        {ArchiveFormat::zip, true, false, "AES-256"},
        {ArchiveFormat::zip, false, false, "ZipCrypto"},
        {ArchiveFormat::sevenZip, false, false, "7zAES"},
        {ArchiveFormat::sevenZip, false, true, "7zAES"},
    };
    const QString password = "pässwörd 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString() + (c.useAES ? " AES" : "") +
                     (c.encryptFileNames ? " hidden" : ""));
        const QString destination = root + "/secret." + rawValue(c.format).toLower();
        QFile::remove(destination);
        CreateRequest request = requestFor(sources, destination, c.format);
        request.password = password;
        request.useAES = c.useAES;
        request.encryptFileNames = c.encryptFileNames;
        ArchiveService().create(request, Reports().reporter());

        EXPECT_TRUE(sevenZipTestPasses(destination, password));
        EXPECT_FALSE(sevenZipTestPasses(destination, QString("wrong")));
        EXPECT_FALSE(sevenZipTestPasses(destination));
        QByteArray listing;
        testsupport::runTool("/usr/bin/7zz", {"l", "-slt", destination}, {}, &listing,
                             password.toUtf8() + "\n");
        EXPECT_TRUE(listing.contains(c.method)) << listing.toStdString();
        if (c.format == ArchiveFormat::zip) {
            EXPECT_EQ(readArchive(destination, password).value("Docs/a.txt").data, "alpha\n");
            EXPECT_TRUE(readArchive(destination).isEmpty());
            EXPECT_TRUE(readArchive(destination, QString("wrong")).isEmpty());
        }
        // With hidden names not even the listing gives them away.
        const bool namesVisible = testsupport::readFile(destination).contains("b.txt") ||
                                  testsupport::runTool("/usr/bin/7zz", {"l", destination}) == 0;
        EXPECT_EQ(namesVisible, !c.encryptFileNames);
    }
}

TEST(CreationRoundTrip, AesWithoutAPasswordWritesAnOpenZip) {
    const QString root = freshFolder("aesnopassword");
    const QList<QUrl> sources = makeSourceTree(root);
    for (const std::optional<QString>& password :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        const QString destination = root + "/open.zip";
        CreateRequest request = requestFor(sources, destination, ArchiveFormat::zip);
        request.password = password;
        request.useAES = true;
        ArchiveService().create(request, Reports().reporter());
        EXPECT_EQ(readArchive(destination).value("Docs 2/b.txt").data, "bravo\n");
    }
}

TEST(CreationRoundTrip, LinkLoopsAndLinksLeadingOutAreStoredAsLinks) {
    const QString root = freshFolder("loops");
    testsupport::writeFile(root + "/private/key", "do not archive me");
    testsupport::writeFile(root + "/tree/file.txt", "inside");
    QFile::link(".", root + "/tree/loop");
    QFile::link("b", root + "/tree/a");
    QFile::link("a", root + "/tree/b");
    QFile::link("../private", root + "/tree/outside");
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        const QString destination = root + "/loops." + rawValue(c.format).toLower();
        ArchiveService().create(requestFor({QUrl::fromLocalFile(root + "/tree")}, destination, c.format),
                                Reports().reporter());
        const QMap<QString, Entry> entries = readArchive(destination);
        EXPECT_EQ(entries.value("tree/file.txt").data, "inside");
        for (const char* link : {"tree/loop", "tree/a", "tree/b", "tree/outside"})
            EXPECT_EQ(entries.value(link).type, Entry::Type::link) << link;
        EXPECT_EQ(entries.value("tree/outside").linkTarget, "../private");
        EXPECT_FALSE(testsupport::readFile(destination).contains("do not archive me"));
        EXPECT_FALSE(entries.contains("tree/loop/file.txt"));
    }
}
