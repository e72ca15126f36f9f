#pragma once

// How the file manager's requests read: `ordane` request URLs and ".pextorcommand" command
// files. Plain functions over text, bytes and files; nothing here keeps state or touches a
// window.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// A decoded command file: the archive format wanted and the items to compress, in the
// order the user selected them. Only ever decoded, never written by the application.
struct FinderCompressionCommand {
    struct Source {
        // The JSON key of each field is its own name.
        enum class CodingKeys { path, bookmark };

        QString path;
        // Absent: no bookmark. Present but empty: a bookmark that resolves to nothing.
        std::optional<QByteArray> bookmark;
    };
    enum class CodingKeys { format, sources };

    QString format;
    QList<Source> sources;
};

QString stringValue(FinderCompressionCommand::CodingKeys key);
QString stringValue(FinderCompressionCommand::Source::CodingKeys key);

namespace requests {

inline constexpr QLatin1StringView ordaneScheme{"ordane"};
inline constexpr QLatin1StringView compressHost{"compress"};
inline constexpr QLatin1StringView extractToHost{"extract-to"};
inline constexpr QLatin1StringView extractHereHost{"extract-here"};
inline constexpr QLatin1StringView openHost{"open"};

// Who a request comes from, which decides whether Kelvra asks before acting on it.
enum class RequestOrigin {
    // A launch argument or a document opened with Kelvra: anything may have made it.
    launch,
    // Kelvra's own file-manager host, handing over what the user just chose from its menu.
    fileManager,
};

// One name=value item of a query. The value is percent-decoded to the bytes it names: a
// path that is not UTF-8 stays the path it is. An item written without "=" has no value;
// "name=" has the empty one.
struct QueryItem {
    QString name;
    std::optional<QByteArray> value;
};

// A request URL split as written: scheme and host keep their case, since they must match
// exactly.
struct RequestURL {
    QString text;
    QString scheme;
    QString host;
    QList<QueryItem> items;
};

// Splits `text`; nullopt when it carries no scheme.
std::optional<RequestURL> parseRequestURL(const QString& text);
// The scheme is exactly "ordane" and the host exactly one of the four.
bool isFinderRequest(const RequestURL& url);

// Host "compress": the first "format" item's value, "zip" when there is none or it has no
// value; the sources are every "path" item with an absolute path, in order.
QString compressFormat(const RequestURL& url);
QList<QUrl> compressSources(const RequestURL& url);
// The other hosts: the first "path" item, when its value is an absolute path.
std::optional<QString> archivePath(const RequestURL& url);

// A path's bytes as Kelvra carries them in text, and back for the call that opens it:
// every byte sequence survives, UTF-8 or not.
QString pathFromBytes(const QByteArray& bytes);
QByteArray pathBytes(const QString& path);
// A path as a person reads it (a byte that is not UTF-8 shows as a replacement mark).
QString displayPath(const QString& path);
// The request the pending queue routes once it holds sources for `format`.
QString compressRequestURL(const QString& format);

// Command files

// Larger files are not read at all: no command the extension writes comes near it.
inline constexpr qint64 maximumCommandFileSize = 1024 * 1024;

// A URL whose path extension, in any case, is "pextorcommand".
bool isCommandFile(const QUrl& url);
// Base64 of the standard alphabet with its padding, nothing else (no line breaks).
bool isStrictBase64(const QByteArray& text);
// The JSON content; nullopt for anything that does not decode.
std::optional<FinderCompressionCommand> decodeFinderCompressionCommand(const QByteArray& json);
// The format a file named "compress-FORMAT-REST.ext" stands for, for files that cannot be
// read or decoded.
std::optional<QString> formatFromCommandFileName(const QString& fileName);
// The whole of a regular file no larger than the cap; nullopt otherwise. Never blocks on
// a FIFO or a device.
std::optional<QByteArray> readCommandFileContent(const QString& path);

// What a command file asks for: a format and the sources' URLs.
struct CompressionCommand {
    QString format;
    QList<QUrl> sources;
    // The same URLs, to find one without a walk through the list.
    QSet<QUrl> sourceSet;
};
// Reads the command file at `file` (access to it held while it is read), or decodes
// `content` when its bytes were taken already, turning each source into a URL with
// `resolveSource` and keeping each URL once, in order; falls back to the file's name;
// nullopt when neither yields a format. Safe on a worker when `resolveSource` is.
std::optional<CompressionCommand>
readCommandFile(const QUrl& file,
                const std::function<QUrl(const FinderCompressionCommand::Source&)>& resolveSource,
                const std::optional<QByteArray>& content = std::nullopt);
// Where a source is: the bookmarked item while the same item is still at the path it
// names, else the source's own path.
QUrl bookmarkedSourceURL(const FinderCompressionCommand::Source& source);
// A source's URL as a compression takes it: a bookmarked source (an empty bookmark
// included) gets access started, and its URL is added to `accessStarted` when that
// succeeded; whoever holds the list stops that access in the end. Any thread.
QUrl resolveCommandSource(const FinderCompressionCommand::Source& source, QList<QUrl>* accessStarted);

// Something that exists but is neither a regular file nor a folder (a FIFO, a socket, a
// device): the reader would block on it or read forever.
bool isSpecialFile(const QString& path);
// Something that exists and is not a regular file.
bool existsButIsNotRegularFile(const QString& path);

// The plain files among `urls`: file URLs that are no command file and not the program
// itself (`ownExecutable`, canonical).
QList<QUrl> plainFileURLs(const QList<QUrl>& urls, const QString& ownExecutable);

} // namespace requests
