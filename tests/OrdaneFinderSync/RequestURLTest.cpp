// The request URLs as Kelvra's side reads them: the query split into items and each name
// and value percent-decoded in full, a "+" being itself.

#include "OrdaneFinderSync/RequestURL.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Items keep the order and the repeats of the query, because a compression request names "path"
// once per file. For an invalid URL all three fields stay empty.
struct ReadRequest {
    QString scheme;
    QString host;
    QList<std::pair<QString, QString>> items;
};

// The reading rules of the application side, written out independently of the writer.
ReadRequest readRequest(const QString& text) {
    // Strict mode refuses a badly encoded URL instead of repairing it, so a mistake of the writer
    // shows up here.
    const QUrl url(text, QUrl::StrictMode);
    ReadRequest read;
    if (!url.isValid())
        return read;
    read.scheme = url.scheme();
    read.host = url.host();
    read.items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    return read;
}

TEST(RequestURLTest, CompressionURLReadsBackInSelectionOrder) {
    // The paths hold the characters that would otherwise split or cut the query: "&", "=", "#" and
    // "%", besides spaces, "+" and letters beyond ASCII.
    const QList<QByteArray> paths{"/home/u/A&B/x y.txt", "/tmp/100%/c+d=e#f", "/srv/Grüße/日本.zip", "/a"};
    const QString url = findersync::compressionURL(paths);
    const ReadRequest read = readRequest(url);
    EXPECT_EQ(read.scheme, QStringLiteral("ordane"));
    EXPECT_EQ(read.host, QStringLiteral("compress"));
    // One format item and four paths make five, which is why path i is found at item i + 1 below.
    ASSERT_EQ(read.items.size(), 5) << qPrintable(url);
    EXPECT_EQ(read.items[0], std::make_pair(QStringLiteral("format"), QStringLiteral("7z")));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(read.items[i + 1].first, QStringLiteral("path"));
        EXPECT_EQ(read.items[i + 1].second, QString::fromUtf8(paths[i]));
    }
}

TEST(RequestURLTest, ValuesAreEncodedAndPlusStaysLiteral) {
    const QString url = findersync::extractionURL(QStringLiteral("extract-here"), "/a b/c&d/e%f/g+h/é");
    EXPECT_EQ(url, QStringLiteral("ordane://extract-here?path=/a%20b/c%26d/e%25f/g+h/%C3%A9"));
    const ReadRequest read = readRequest(url);
    EXPECT_EQ(read.host, QStringLiteral("extract-here"));
    ASSERT_EQ(read.items.size(), 1);
    EXPECT_EQ(read.items[0].second, QStringLiteral("/a b/c&d/e%f/g+h/é"));
}

// The byte E9 becomes "%E9" directly. Passing through text first would replace it, and the file
// could no longer be found.
TEST(RequestURLTest, BytesThatAreNotUtf8AreEncodedAsTheyAre) {
    const QString url = findersync::extractionURL(QStringLiteral("extract-to"), "/x/caf\xe9.zip");
    EXPECT_EQ(url, QStringLiteral("ordane://extract-to?path=/x/caf%E9.zip"));
    // Skips the five characters of "path=" and decodes to bytes, not text, to get the original
    // name back.
    EXPECT_EQ(QByteArray::fromPercentEncoding(QUrl(url).query(QUrl::FullyEncoded).mid(5).toLatin1()),
              QByteArray("/x/caf\xe9.zip"));
}

// The first "format" item decides, wherever it stands. Without a value it gives "zip", even if a
// later one says 7z, whereas "format=" gives an empty format. Values are percent-decoded, so
// "t%61r" is "tar".
TEST(RequestURLTest, FormatOfACompressionURL) {
    const struct {
        const char* url;
        const char* format;
    } cases[] = {
        {"ordane://compress?format=7z&path=/a", "7z"},
        {"ordane://compress?path=/a&format=tar&path=/b", "tar"},
        {"ordane://compress?format&format=7z&path=/a", "zip"},
        {"ordane://compress?format=&path=/a", ""},
        {"ordane://compress", "zip"},
        {"ordane://compress?path=/a", "zip"},
        {"ordane://compress?format=t%61r", "tar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findersync::formatOfCompressionURL(QString::fromLatin1(c.url)),
                  QString::fromLatin1(c.format))
            << c.url;
}

} // namespace
