/*
 * Writes real archives from small source trees and reads them back to check contents, names, links
 * and passwords. Each test makes its sources in a fresh folder, has ArchiveService or
 * LibarchiveEngine create archives there, and opens them by other means: readArchive, storedFiles
 * or command-line tools such as 7zz and tar. Tests that cover every format loop over formatCases.
 * Rounds of one test can share a destination path, so some remove the previous archive first.
 */
#include "Kelvra/engine/ArchiveService.h"
#include "Kelvra/engine/LibarchiveEngine.h"
#include "Platform/Core/RemoveItem.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace creationtest;

namespace {

// What differs between formats when an archive is read back: `magic` is expected at byte
// `magicOffset`, and the last field tells whether a folder with contents gets an entry of its own.
// Empty folders must have one in every format.
struct FormatCase {
    ArchiveFormat format;
    QByteArray magic;
    qsizetype magicOffset;
    bool hasFolderEntriesForFullFolders;
};

// A plain tar carries its mark inside the first header, at byte 257, while the compressed ones
// show the compressor's mark at 0. The xz literal is split because `\xFD7` would be read as one
// hex escape, 7 being a hex digit.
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
        // Stops here when nothing can be read: value() gives a default Entry for an absent name,
        // so the checks below would fail without showing the reason.
        ASSERT_FALSE(entries.isEmpty()) << error.toStdString();
        EXPECT_EQ(entries.value("Docs/a.txt").data, "alpha\n");
        EXPECT_EQ(entries.value("Docs/déjà vu.txt").data, QByteArray(5000, 'x'));
        EXPECT_EQ(entries.value("Docs 2/b.txt").data, "bravo\n");
        ASSERT_TRUE(entries.contains("Docs/empty"));
        EXPECT_EQ(entries.value("Docs/empty").type, Entry::Type::folder);
        ASSERT_TRUE(entries.contains("Docs/link"));
        EXPECT_EQ(entries.value("Docs/link").type, Entry::Type::link);
        EXPECT_EQ(entries.value("Docs/link").linkTarget, "a.txt");
        // ZIP leaves Docs out because the paths of its contents imply it, whereas nothing implies
        // Docs/empty, which therefore needs its own entry.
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
        // Two cases share each extension, so the archive of the one before has to go first.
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
        // Names count as visible if b.txt stands in the file's raw bytes or 7zz can list the
        // archive without a password. The listing matters for 7z, whose header may be compressed
        // and so hide a name from the byte search without being encrypted.
        EXPECT_EQ(namesVisible, !c.encryptFileNames);
    }
}

TEST(CreationRoundTrip, AesWithoutAPasswordWritesAnOpenZip) {
    const QString root = freshFolder("aesnopassword");
    const QList<QUrl> sources = makeSourceTree(root);
    // Covers both an unset password and one that is set but null; neither may lead to encryption,
    // even with useAES on.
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
    // Each link would mislead code that follows links: loop points at its own folder and would
    // recurse without end, a and b point at each other and resolve to nothing, and outside leads
    // to a folder that is not among the sources.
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
        // This is the first path that following loop even once would add.
        EXPECT_FALSE(entries.contains("tree/loop/file.txt"));
    }
}

namespace {

// Every file entry's data by its name as stored: raw bytes where the format keeps bytes
// (tar), the UTF-8 form where it keeps text (zip, 7z).
QMap<QByteArray, QByteArray> storedFiles(const QString& path) {
    // The deleter frees the reader on every return, the early one included.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    QMap<QByteArray, QByteArray> files;
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return files;
    archive_entry* entry = nullptr;
    // Any result but ARCHIVE_OK ends the loop, so the end of the archive and a read error both
    // return what was gathered so far.
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        // The UTF-8 form is null when the stored name cannot be converted. The raw bytes then take
        // its place, which is how a Latin-1 name in a tar comes through unchanged.
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        // The buffer takes its length from the entry's header, and the data must be read before
        // the next header is requested.
        QByteArray data(int(archive_entry_size(entry)), '\0');
        archive_read_data(a.get(), data.data(), size_t(data.size()));
        QByteArray name(utf8 ? utf8 : raw ? raw : "");
        if (name.startsWith("./"))
            name.remove(0, 2);
        files.insert(name, data);
    }
    return files;
}

} // namespace

TEST(CreationRoundTrip, ANameThatIsNotUtf8IsArchivedInEveryFormat) {
    const QString root = freshFolder("latin1");
    const QByteArray folder = QFile::encodeName(root) + "/Mixed";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // "café.txt" as a Latin-1 file system spells it, beside a plain name.
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(folder + "/plain.txt"), "plain"));
    // POSIX calls take the name as bytes. The lone byte E9 is not valid UTF-8, so a QString could
    // not be relied on to carry it unchanged.
    const int fd = ::open((folder + "/caf\xE9.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "latin", 5), 5);
    ::close(fd);
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        const QString destination = root + "/mixed." + rawValue(c.format).toLower();
        ArchiveService().create(
            requestFor({QUrl::fromLocalFile(QFile::decodeName(folder))}, destination, c.format),
            Reports().reporter());
        const QMap<QByteArray, QByteArray> files = storedFiles(destination);
        EXPECT_EQ(files.value("Mixed/plain.txt"), "plain");
        ASSERT_EQ(files.size(), 2);
        // Looks the name up by its contents because the spelling differs by format. Without a
        // match key() gives an empty name, which fails the next check.
        const QByteArray latin = files.key("latin");
        EXPECT_TRUE(latin.startsWith("Mixed/caf")) << latin.toHex().toStdString();
        // A ZIP entry name must be UTF-8: the Latin-1 byte is read as the letter it spells.
        if (c.format == ArchiveFormat::zip) {
            // E9 is U+00E9 in Latin-1, which UTF-8 writes as the two bytes C3 A9.
            EXPECT_EQ(latin, "Mixed/caf\xC3\xA9.txt");
        } else if (c.format == ArchiveFormat::tar) {
            EXPECT_EQ(latin, "Mixed/caf\xE9.txt");
        }
        EXPECT_TRUE(sevenZipTestPasses(destination));
    }
}

// A tar made from a staging folder as a whole would hold an entry for that folder itself, and
// unpacking would give its mode to the folder unpacked into.
TEST(CreationRoundTrip, ATarHoldsTheSourcesOnlySoItsFolderModeNeverLandsOnTheDestination) {
    const QString root = freshFolder("tarmode");
    testsupport::writeFile(root + "/src/-dash", "dash");
    testsupport::writeFile(root + "/src/line\nbreak", "line");
    testsupport::writeFile(root + "/src/Docs/a.txt", "alpha");
    // A tool could take -dash for an option, and a line break would cut a name in two in a list
    // with one name per line.
    const QList<QUrl> sources = {QUrl::fromLocalFile(root + "/src/-dash"),
                                 QUrl::fromLocalFile(root + "/src/line\nbreak"),
                                 QUrl::fromLocalFile(root + "/src/Docs")};
    const struct {
        ArchiveFormat format;
        QStringList tools;
    } cases[] = {{ArchiveFormat::tar, LibarchiveEngine::defaultTools()},
                 {ArchiveFormat::tarGzip, LibarchiveEngine::defaultTools()},
                 {ArchiveFormat::tarXz, LibarchiveEngine::defaultTools()},
                 {ArchiveFormat::tarGzip, {"/usr/bin/bsdtar"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE((rawValue(c.format) + " " + c.tools.first()).toStdString());
        const QString archive = root + "/out." + rawValue(c.format).toLower();
        QFile::remove(archive);
        LibarchiveEngine(c.tools).create(requestFor(sources, archive, c.format), Reports().reporter());
        QByteArray listing;
        ASSERT_EQ(testsupport::runTool("tar", {"-tf", archive}, {}, &listing), 0);
        // Entries are expected sorted by name, not in the order of the sources: `-` (2D), then `D`
        // (44), then `l` (6C). tar prints the line break as a backslash and an n, so splitting the
        // listing by lines keeps that name whole. No entry for the enclosing folder may appear.
        EXPECT_EQ(QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts),
                  (QStringList{"-dash", "Docs/", "Docs/a.txt", "line\\nbreak"}));
        if (c.format == ArchiveFormat::tarGzip) {
            EXPECT_EQ(testsupport::runTool("gzip", {"-t", archive}), 0);
        }

        const QString shared = root + "/shared";
        platform::removeItem(shared);
        // The folder is made anew each round and its mode then set outright, since what mkpath
        // gives depends on the umask.
        QDir().mkpath(shared);
        ::chmod(QFile::encodeName(shared).constData(), 0755);
        ASSERT_EQ(testsupport::runTool("tar", {"-xf", archive, "-C", shared}), 0);
        struct stat info {};
        ::stat(QFile::encodeName(shared).constData(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(testsupport::readFile(shared + "/line\nbreak"), "line");
        EXPECT_EQ(testsupport::readFile(shared + "/-dash"), "dash");
    }
}
