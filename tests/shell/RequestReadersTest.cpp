// How request URLs and command files read.

#include "Kelvra/shell/RequestReaders.h"
#include "Platform/Core/FolderAccess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A URL that is not a local file gives an empty text, which stays in the list and so makes a
// comparison fail rather than go unnoticed.
QStringList paths(const QList<QUrl>& urls) {
    QStringList all;
    for (const QUrl& url : urls)
        all.append(url.toLocalFile());
    return all;
}

// One text and how it must read. The fields after isRequest have defaults, so a row sets what its
// host uses; a text that is no request needs none of them.
struct URLCase {
    const char* name;
    const char* text;
    bool isRequest;
    // Compress requests
    const char* format = nullptr;
    QStringList sources = {};
    // Archive requests: the archive, or none
    const char* archive = nullptr;
};

class RequestURLTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(RequestURLTest, Reads) {
    const URLCase& c = GetParam();
    const std::optional<requests::RequestURL> url = requests::parseRequestURL(QString::fromUtf8(c.text));
    // Rows that are no request must still parse: reading a text as a URL and accepting it as a
    // request are separate steps, and isFinderRequest makes the second decision.
    ASSERT_TRUE(url.has_value());
    ASSERT_EQ(requests::isFinderRequest(*url), c.isRequest);
    if (!c.isRequest)
        return;
    if (url->host == requests::compressHost) {
        EXPECT_EQ(requests::compressFormat(*url), QString::fromUtf8(c.format));
        EXPECT_EQ(paths(requests::compressSources(*url)), c.sources);
    } else {
        const std::optional<QString> archive = requests::archivePath(*url);
        EXPECT_EQ(archive.has_value(), c.archive != nullptr);
        // Both are tested again because the expectation above does not stop the test; a mismatch
        // must not read an empty optional or a null text.
        if (archive && c.archive) {
            EXPECT_EQ(*archive, QString::fromUtf8(c.archive));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestURLTest,
    ::testing::Values(
        URLCase{"CompressWithoutQuery", "ordane://compress", true, "zip"},
        URLCase{"PathsAroundFormat", "ordane://compress?path=/a&format=7z&path=/b", true, "7z", {"/a", "/b"}},
        URLCase{"FirstFormatWithoutValue", "ordane://compress?format&format=7z&path=/a", true, "zip", {"/a"}},
        URLCase{"EmptyFormat", "ordane://compress?format=&path=/a", true, "", {"/a"}},
        URLCase{
            "RelativeSourceLeftOut", "ordane://compress?format=7z&path=a/b&path=/c&path", true, "7z", {"/c"}},
        URLCase{"PlusKeptAndEncodedDecoded",
                "ordane://compress?format=7z&path=/x+y%20z%C3%A9",
                true,
                "7z",
                {"/x+y z\xC3\xA9"}},
        URLCase{"FirstPathEmpty", "ordane://extract-here?path=&path=/x.zip", true, nullptr, {}, nullptr},
        URLCase{"AmpersandDecoded",
                "ordane://extract-to?path=/Volumes/A%26B/x.zip",
                true,
                nullptr,
                {},
                "/Volumes/A&B/x.zip"},
        URLCase{"RelativeArchive", "ordane://extract-to?path=x.zip", true, nullptr, {}, nullptr},
        URLCase{"ExtractHereWithoutQuery", "ordane://extract-here", true, nullptr, {}, nullptr},
        URLCase{"UserPortPathFragmentIgnored",
                "ordane://me@open:8/p?path=/a.zip#path=/b",
                true,
                nullptr,
                {},
                "/a.zip"},
        URLCase{"OpenPlusKept", "ordane://open?path=/a+b.zip", true, nullptr, {}, "/a+b.zip"},
        URLCase{"UnlistedHost", "ordane://delete?path=/a", false},
        URLCase{"OtherScheme", "http://compress?path=/a", false},
        URLCase{"SchemeInCapitals", "ORDANE://extract-here?path=/a.zip", false},
        URLCase{"HostInCapitals", "ordane://Compress?path=/a", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestURL, TextWithoutSchemeIsNoURLAndTheQueueBuildsItsOwnRequest) {
    EXPECT_FALSE(requests::parseRequestURL(QStringLiteral("/just/a/path")).has_value());
    // The format holds "&" and "=" to prove that the builder encodes it. Unencoded, the query
    // would read as the format "t" followed by an item "r" with the value "z".
    const auto built = requests::parseRequestURL(requests::compressRequestURL(QStringLiteral("t&r=z")));
    ASSERT_TRUE(built && requests::isFinderRequest(*built));
    EXPECT_EQ(requests::compressFormat(*built), QStringLiteral("t&r=z"));
    EXPECT_TRUE(requests::compressSources(*built).isEmpty());
}

// Names are bytes: whatever a path holds comes back as the same bytes.
TEST(RequestURL, PathsAreTheirBytes) {
    // Bytes that are not valid UTF-8, a sequence cut short, an overlong one and an encoded
    // surrogate would be replaced by a lossy decoder. The valid name and the one with "%41" guard
    // the other side: plain names must not change, and a literal "%41" must not become "A".
    const QByteArray names[] = {
        "/d/bad\xff.zip",
        "/d/\xfe.zip",
        "/d/cut\xc3.zip",
        "/d/over\xc0\xaf.zip",
        "/d/new\nline.zip",
        "/d/-lead.zip",
        "/d/gr\xc3\xbc\xc3\x9f.zip",
        "/d/%41+&=#.zip",
        "/d/\xed\xa0\x80.zip",
    };
    for (const QByteArray& name : names) {
        // Slashes are left as they are and other special bytes are encoded, so "%41" is sent as
        // "%2541" and has to be decoded exactly once.
        const QString encoded = QString::fromLatin1(name.toPercentEncoding("/"));
        const auto url = requests::parseRequestURL(QStringLiteral("ordane://extract-here?path=") + encoded);
        ASSERT_TRUE(url);
        const std::optional<QString> archive = requests::archivePath(*url);
        ASSERT_TRUE(archive) << name.toHex().constData();
        EXPECT_EQ(requests::pathBytes(*archive), name) << name.toHex().constData();
        const auto compress = requests::parseRequestURL(QStringLiteral("ordane://compress?path=") + encoded);
        ASSERT_TRUE(compress);
        // Stops the test on an empty list, as first needs an element.
        ASSERT_EQ(requests::compressSources(*compress).size(), 1);
        // Sources take one more step than archives, through a QUrl and back to a local path, and
        // the bytes must survive that too.
        EXPECT_EQ(requests::pathBytes(requests::compressSources(*compress).first().toLocalFile()), name);
    }
}

// Command files

struct CommandCase {
    const char* name;
    const char* fileName;
    QByteArray content;
    // nullptr: the file yields nothing
    const char* format;
    QStringList sources = {};
};

// Spaces after the closing brace leave the JSON valid, so the size alone decides whether the file
// is read. The size must be no smaller than the JSON itself, or nothing is added and the result is
// longer than asked for.
QByteArray padded(qint64 size) {
    QByteArray json(R"({"format":"7z","sources":[{"path":"/a"}]})");
    return json + QByteArray(size - json.size(), ' ');
}

class CommandFileTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandFileTest, Reads) {
    const CommandCase& c = GetParam();
    // Rows share file names such as "compress-zip-1.pextorcommand", so each writes into a folder
    // named after its row.
    const QString folder =
        testsupport::sandboxRoot() + QStringLiteral("/commands/") + QString::fromUtf8(c.name);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(c.fileName);
    ASSERT_TRUE(testsupport::writeFile(path, c.content));
    const QUrl url = QUrl::fromLocalFile(path);
    // Holds for the rows that yield nothing as well: being a command file depends on the
    // extension, while yielding a command depends on content and name.
    EXPECT_TRUE(requests::isCommandFile(url));

    // This resolver takes the path and ignores the bookmark, so the table tests how a file is
    // read, not where bookmarks lead.
    const auto command = requests::readCommandFile(
        url, [](const FinderCompressionCommand::Source& source) { return QUrl::fromLocalFile(source.path); });
    ASSERT_EQ(command.has_value(), c.format != nullptr);
    if (command) {
        EXPECT_EQ(command->format, QString::fromUtf8(c.format));
        EXPECT_EQ(paths(command->sources), c.sources);
    }
    EXPECT_EQ(platform::securityScopedAccessCount(path), 0) << "access to the file ends with the read";
}

// Readable content decides the format. Otherwise the file yields no sources, and the format is the
// first non-empty part after "compress-": "compress-zip-1234" gives zip, "compress--7z" gives 7z,
// and "compress-" alone gives nothing. A single malformed source, such as one with unpadded
// base64, discards the whole content, while a relative path merely drops that source. A file of
// exactly maximumCommandFileSize is read and gives 7z; one byte more falls back to the name's zip.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandFileTest,
    ::testing::Values(
        CommandCase{"Sources",
                    "compress-x.pextorcommand",
                    R"({"sources":[{"path":"/a"},{"path":"/b","bookmark":null}],"format":"7z","extra":1})",
                    "7z",
                    {"/a", "/b"}},
        CommandCase{"EmptySources", "compress-x.pextorcommand", R"({"format":"tar","sources":[]})", "tar"},
        CommandCase{"RelativeSourceLeftOut",
                    "compress-x.pextorcommand",
                    R"({"format":"zip","sources":[{"path":"rel/a"},{"path":"/b"}]})",
                    "zip",
                    {"/b"}},
        CommandCase{"EmptyBookmarkIsABookmark",
                    "compress-x.pextorcommand",
                    R"({"format":"zip","sources":[{"path":"/a","bookmark":""}]})",
                    "zip",
                    {"/a"}},
        CommandCase{"NotBase64", "compress-zip-1234.pextorcommand",
                    R"({"format":"7z","sources":[{"path":"/a","bookmark":"@@@@"}]})", "zip"},
        CommandCase{"UnpaddedBase64", "compress-zip-1234.pextorcommand",
                    R"({"format":"7z","sources":[{"path":"/a","bookmark":"QQ"}]})", "zip"},
        CommandCase{"BookmarkNotText", "compress-zip-1.pextorcommand",
                    R"({"format":"7z","sources":[{"path":"/a","bookmark":5}]})", "zip"},
        CommandCase{"PathNotText", "compress-zip-1.pextorcommand",
                    R"({"format":"7z","sources":[{"path":1}]})", "zip"},
        CommandCase{"SourceNotObject", "compress-zip-1.pextorcommand", R"({"format":"7z","sources":["/a"]})",
                    "zip"},
        CommandCase{"FormatMissing", "compress-zip-1.pextorcommand", R"({"sources":[]})", "zip"},
        CommandCase{"FormatNull", "compress-zip-1.pextorcommand", R"({"format":null,"sources":[]})", "zip"},
        CommandCase{"TopLevelArray", "compress-zip-1.pextorcommand", R"([{"format":"7z","sources":[]}])",
                    "zip"},
        CommandCase{"NotJSON", "compress-0A1B2C3D-1111-2222-3333-444455556666.pextorcommand", "{format",
                    "0A1B2C3D"},
        CommandCase{"AtTheCap",
                    "compress-zip-1.pextorcommand",
                    padded(requests::maximumCommandFileSize),
                    "7z",
                    {"/a"}},
        CommandCase{"OverTheCap", "compress-zip-1.pextorcommand",
                    padded(requests::maximumCommandFileSize + 1), "zip"},
        CommandCase{"DoubleDash", "compress--7z.pextorcommand", "", "7z"},
        CommandCase{"PrefixAlone", "compress-.pextorcommand", "", nullptr},
        CommandCase{"OtherName", "job.pextorcommand", "", nullptr},
        CommandCase{"ExtensionInCapitals", "JOB.PEXTORCOMMAND", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The scheme, letter case and existence of the file do not matter, but the extension must be the
// last one: a name that goes on with ".zip" is an archive.
TEST(CommandFile, RecognisedByItsExtensionAlone) {
    EXPECT_TRUE(requests::isCommandFile(QUrl(QStringLiteral("file:///t/x.PextorCommand"))));
    EXPECT_TRUE(requests::isCommandFile(QUrl(QStringLiteral("other:///t/x.pextorcommand"))));
    EXPECT_FALSE(requests::isCommandFile(QUrl::fromLocalFile(QStringLiteral("/t/x.pextorcommand.zip"))));
}

// Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does here,
// so a reader that opened it like a regular file would hang the test instead of failing it.
TEST(CommandFile, AFifoInItsPlaceFallsBackToTheNameWithoutBlocking) {
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/compress-tar-1.pextorcommand");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto command =
        requests::readCommandFile(QUrl::fromLocalFile(path), [](const auto&) { return QUrl(); });
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->format, QStringLiteral("tar"));
    EXPECT_TRUE(command->sources.isEmpty());
}

TEST(CommandFile, BookmarkFollowsTheItemOnlyWhileItIsTheSameOne) {
    const QString root = testsupport::sandboxRoot() + QStringLiteral("/bookmarks");
    QDir().mkpath(root);
    const QString item = root + QStringLiteral("/item");
    ASSERT_TRUE(testsupport::writeFile(item, "x"));
    // The written path differs from the bookmarked item on purpose, so the result shows which of
    // the two was followed.
    FinderCompressionCommand::Source source{QStringLiteral("/named/in/the/file"),
                                            platform::bookmarkData(item)};
    EXPECT_EQ(requests::bookmarkedSourceURL(source).toLocalFile(), item);

    // Replaced by another file of the same name (the first one kept aside, so its inode
    // cannot be reused): the bookmark is stale.
    ASSERT_TRUE(QFile::rename(item, root + QStringLiteral("/aside")));
    ASSERT_TRUE(testsupport::writeFile(item, "z"));
    EXPECT_EQ(requests::bookmarkedSourceURL(source).toLocalFile(), source.path);

    // An empty bookmark and an absent one are different values of the optional, and both must lead
    // to the written path.
    source.bookmark = QByteArray();
    EXPECT_EQ(requests::bookmarkedSourceURL(source).toLocalFile(), source.path);
    source.bookmark.reset();
    EXPECT_EQ(requests::bookmarkedSourceURL(source).toLocalFile(), source.path);
}

TEST(CommandFile, StrictBase64) {
    // Accepted text is empty or made of full groups of four, with padding at the very end.
    for (const char* good : {"", "QQ==", "QUI=", "QUJD", "+/+/"})
        EXPECT_TRUE(requests::isStrictBase64(good)) << good;
    // Each breaks one rule: padding left out, too short or too long, text after padding, a space,
    // a line break, or the "-" and "_" of the URL alphabet.
    for (const char* bad : {"QQ", "QQ=", "Q===", "QQ==QQ==", "QU JD", "QUJD\n", "QU-_"})
        EXPECT_FALSE(requests::isStrictBase64(bad)) << bad;
}

TEST(PlainFiles, LeaveOutCommandFilesOtherSchemesAndTheProgramItself) {
    const QString root = testsupport::sandboxRoot() + QStringLiteral("/plain");
    QDir().mkpath(root);
    const QString program = root + QStringLiteral("/kelvra");
    ASSERT_TRUE(testsupport::writeFile(program, "#!"));
    ASSERT_TRUE(QFile::link(program, root + QStringLiteral("/link")));
    // The link and the "/./" spelling both lead to the program, so comparing path texts would let
    // them through. The two archives are not on disk and must still be kept: a file need not exist
    // to pass.
    const QList<QUrl> given{QUrl::fromLocalFile(root + QStringLiteral("/a.zip")),
                            QUrl::fromLocalFile(root + QStringLiteral("/c.PEXTORCOMMAND")),
                            QUrl::fromLocalFile(root + QStringLiteral("/link")),
                            QUrl::fromLocalFile(root + QStringLiteral("/./kelvra")),
                            QUrl(QStringLiteral("ordane://open?path=/a")),
                            QUrl::fromLocalFile(root + QStringLiteral("/b.7z"))};
    // The program is given by its canonical path, with links resolved, as the sandbox folder may
    // itself be reached through one. What remains keeps the order it was given in.
    EXPECT_EQ(paths(requests::plainFileURLs(given, QFileInfo(program).canonicalFilePath())),
              (QStringList{root + QStringLiteral("/a.zip"), root + QStringLiteral("/b.7z")}));
}

} // namespace
