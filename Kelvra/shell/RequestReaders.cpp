/*
 * Turns request URLs and command files into the formats, paths and file URLs that a compression or
 * an opened archive needs. URL text is first split by a pattern into scheme, host and
 * percent-decoded items, and the small accessors then pick their answers from that result. Command
 * files go from capped bytes through JSON to sources, each resolved through a caller's function
 * and then freed of duplicates, with the file's name as the last resort for a format. Paths pass
 * through one pair of byte conversions, so names that are not UTF-8 survive. Malformed input ends
 * in an empty optional, not in an error message.
 */
#include "Kelvra/shell/RequestReaders.h"

#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/Session.h"
#include "Platform/Core/FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The decoder looks up its JSON keys through these two functions, so changing a string here
// changes which command files can be read.
QString stringValue(FinderCompressionCommand::CodingKeys key) {
    switch (key) {
    case FinderCompressionCommand::CodingKeys::format:
        return QStringLiteral("format");
    case FinderCompressionCommand::CodingKeys::sources:
        return QStringLiteral("sources");
    }
    return {};
}

QString stringValue(FinderCompressionCommand::Source::CodingKeys key) {
    switch (key) {
    case FinderCompressionCommand::Source::CodingKeys::path:
        return QStringLiteral("path");
    case FinderCompressionCommand::Source::CodingKeys::bookmark:
        return QStringLiteral("bookmark");
    }
    return {};
}

namespace requests {

namespace {

// The generic split of a URI reference: scheme, authority, path, query, fragment.
const QRegularExpression& uriPattern() {
    // Built on first use and shared afterwards. The callers depend on the group numbers: 2 is the
    // scheme, 4 the authority, 7 the query. The option lets the fragment's dot match line breaks
    // too.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$)"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The host within an authority: without "user@" before it and ":port" after it.
QString hostOf(QString authority) {
    // Without "@" the index is -1, so the text is kept from position 0. "u@compress:80" becomes
    // "compress:80" here and "compress" below.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    // A bracketed IPv6 address has colons of its own, so it is cut at the bracket and not at a
    // colon: "[::1]:80" gives "[::1]". Without a closing bracket the host is empty.
    if (authority.startsWith(QLatin1Char('[')))
        return authority.left(authority.indexOf(QLatin1Char(']')) + 1);
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

const QueryItem* firstItem(const RequestURL& url, QLatin1StringView name) {
    for (const QueryItem& item : url.items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// A path value counts only when it is absolute: a relative one would resolve against
// whatever folder Kelvra happens to run in.
bool isAbsolutePath(const std::optional<QByteArray>& value) {
    return value && value->startsWith('/');
}
bool isAbsolutePath(const QString& value) {
    return value.startsWith(QLatin1Char('/'));
}

// Items split at "&" and each at its first "="; names and values percent-decoded as bytes,
// with "+" left as itself.
QList<QueryItem> queryItems(const QByteArray& query) {
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its value:
    // "path=/a%26b" is one item with the value "/a&b".
    QList<QueryItem> items;
    for (const QByteArray& item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        QueryItem decoded;
        decoded.name =
            QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? item : item.left(equals)));
        if (equals >= 0)
            decoded.value = QByteArray::fromPercentEncoding(item.mid(equals + 1));
        items.append(std::move(decoded));
    }
    return items;
}

// Has three outcomes. A source that is returned is good; nullopt with `failed` set means malformed
// JSON, which refuses the whole command; nullopt with `failed` untouched means a path that is not
// absolute, which drops only this source.
std::optional<FinderCompressionCommand::Source> decodeSource(const QJsonValue& value, bool* failed) {
    using Keys = FinderCompressionCommand::Source::CodingKeys;
    if (!value.isObject()) {
        *failed = true;
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(stringValue(Keys::path));
    const QJsonValue bookmark = object.value(stringValue(Keys::bookmark));
    if (!path.isString() || !(bookmark.isUndefined() || bookmark.isNull() || bookmark.isString())) {
        *failed = true;
        return std::nullopt;
    }
    FinderCompressionCommand::Source source;
    source.path = path.toString();
    if (bookmark.isString()) {
        // Checked first because fromBase64 by default skips characters outside the alphabet and
        // would turn damaged text into other bytes. Empty text passes and gives a bookmark that is
        // present but empty.
        const QByteArray text = bookmark.toString().toLatin1();
        if (!isStrictBase64(text)) {
            *failed = true;
            return std::nullopt;
        }
        source.bookmark = QByteArray::fromBase64(text);
    }
    if (!isAbsolutePath(source.path))
        return std::nullopt;
    return source;
}

} // namespace

std::optional<RequestURL> parseRequestURL(const QString& text) {
    const QRegularExpressionMatch match = uriPattern().match(text);
    if (!match.hasMatch() || match.capturedLength(2) == 0)
        return std::nullopt;
    RequestURL url;
    url.text = text;
    url.scheme = match.captured(2);
    url.host = hostOf(match.captured(4));
    if (match.capturedLength(7) > 0)
        url.items = queryItems(match.captured(7).toUtf8());
    return url;
}

bool isFinderRequest(const RequestURL& url) {
    if (url.scheme != ordaneScheme)
        return false;
    return url.host == compressHost || url.host == extractToHost || url.host == extractHereHost ||
           url.host == openHost;
}

QString compressFormat(const RequestURL& url) {
    const QueryItem* format = firstItem(url, QLatin1StringView("format"));
    // Only the first "format" item counts: "format&format=7z" gives "zip", since the first has no
    // value, while "format=" gives an empty format and not the default.
    if (!format || !format->value)
        return QStringLiteral("zip");
    return QString::fromUtf8(*format->value);
}

QList<QUrl> compressSources(const RequestURL& url) {
    QList<QUrl> sources;
    for (const QueryItem& item : url.items)
        if (item.name == QLatin1StringView("path") && isAbsolutePath(item.value))
            sources.append(QUrl::fromLocalFile(pathFromBytes(*item.value)));
    return sources;
}

std::optional<QString> archivePath(const RequestURL& url) {
    const QueryItem* path = firstItem(url, QLatin1StringView("path"));
    // Later "path" items are not tried: "path=a&path=/b" yields nothing here, whereas
    // compressSources would take "/b" from it.
    if (!path || !isAbsolutePath(path->value))
        return std::nullopt;
    return pathFromBytes(*path->value);
}

QString pathFromBytes(const QByteArray& bytes) {
    return platform::reading::decodeEntryName(bytes.constData(), bytes.size());
}

QByteArray pathBytes(const QString& path) {
    return platform::reading::nameBytes(path);
}

QString displayPath(const QString& path) {
    return QString::fromUtf8(pathBytes(path));
}

QString compressRequestURL(const QString& format) {
    // The format is encoded so that it stays one item when the URL is parsed again: "a&b" travels
    // as "a%26b". Percent-encoded text is plain ASCII, so Latin-1 loses nothing.
    return QStringLiteral("ordane://compress?format=") + QString::fromLatin1(QUrl::toPercentEncoding(format));
}

bool isCommandFile(const QUrl& url) {
    // Judges the URL's path alone, so the file need not exist.
    return QFileInfo(url.path()).suffix().toLower() == QLatin1StringView("pextorcommand");
}

bool isStrictBase64(const QByteArray& text) {
    if (text.size() % 4 != 0)
        return false;
    // At most two "=" are taken off the end; one left over fails the alphabet test. "QQ==" leaves
    // "QQ" and passes, "Q===" leaves "Q=" and fails.
    qsizetype end = text.size();
    for (int padding = 0; padding < 2 && end > 0 && text[end - 1] == '='; ++padding)
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = text[i];
        const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '/';
        if (!inAlphabet)
            return false;
    }
    return true;
}

std::optional<FinderCompressionCommand> decodeFinderCompressionCommand(const QByteArray& json) {
    using Keys = FinderCompressionCommand::CodingKeys;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(stringValue(Keys::format));
    const QJsonValue sources = object.value(stringValue(Keys::sources));
    if (!format.isString() || !sources.isArray())
        return std::nullopt;
    FinderCompressionCommand command;
    command.format = format.toString();
    const QJsonArray array = sources.toArray();
    for (const QJsonValue& value : array) {
        bool failed = false;
        std::optional<FinderCompressionCommand::Source> source = decodeSource(value, &failed);
        if (failed)
            return std::nullopt;
        if (source)
            command.sources.append(std::move(*source));
    }
    return command;
}

std::optional<QString> formatFromCommandFileName(const QString& fileName) {
    // Only the last extension goes, so a format may contain a dot:
    // "compress-tar.gz-12.pextorcommand" gives "tar.gz-12" after the prefix and then "tar.gz".
    // Empty pieces are skipped, and a bare "compress-" gives nothing.
    const QString name = QFileInfo(fileName).completeBaseName();
    const QLatin1StringView prefix("compress-");
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QStringList pieces = name.mid(prefix.size()).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first();
}

std::optional<QByteArray> readCommandFileContent(const QString& path) {
    // Opened without waiting, so a FIFO in the file's place cannot hold the main thread.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every return below; until
    // then it must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the answer is about the very file that is read
    // next, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumCommandFileSize)
        return std::nullopt;
    // The file may have grown since: never take more than the cap.
    QByteArray content = file.read(maximumCommandFileSize + 1);
    // The one byte asked for beyond the cap tells a full file from one too large: 1048576 bytes
    // pass, 1048577 do not. A failed read can also return fewer bytes, hence the error check.
    if (content.size() > maximumCommandFileSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

std::optional<CompressionCommand>
readCommandFile(const QUrl& file,
                const std::function<QUrl(const FinderCompressionCommand::Source&)>& resolveSource,
                const std::optional<QByteArray>& content) {
    const QString path = file.toLocalFile();
    // Every path below must reach the matching stop at the end, so don't add an early return in
    // between.
    const bool accessing = platform::startAccessingSecurityScopedResource(path);
    std::optional<CompressionCommand> result;
    std::optional<FinderCompressionCommand> command;
    if (const std::optional<QByteArray> bytes = content ? content : readCommandFileContent(path))
        command = decodeFinderCompressionCommand(*bytes);
    // A command that decodes wins even with no sources left; the file's name is consulted only
    // when reading or decoding failed, and then gives a format with no sources.
    if (command) {
        result = CompressionCommand{command->format, {}, {}};
        result->sources.reserve(command->sources.size());
        result->sourceSet.reserve(command->sources.size());
        for (const FinderCompressionCommand::Source& source : std::as_const(command->sources)) {
            QUrl url = resolveSource(source);
            // Compared after resolving, so two entries that lead to the same URL count once, at
            // the first one's place. `resolveSource` has already run for the duplicate too,
            // including anything it started.
            if (!result->sourceSet.contains(url)) {
                result->sourceSet.insert(url);
                result->sources.append(std::move(url));
            }
        }
    } else if (const std::optional<QString> format =
                   formatFromCommandFileName(QFileInfo(file.path()).fileName())) {
        result = CompressionCommand{*format, {}, {}};
    }
    if (accessing)
        platform::stopAccessingSecurityScopedResource(path);
    return result;
}

QUrl bookmarkedSourceURL(const FinderCompressionCommand::Source& source) {
    if (source.bookmark) {
        const std::optional<platform::ResolvedBookmark> resolved =
            platform::resolveBookmarkData(*source.bookmark);
        // A stale bookmark is treated like one that doesn't resolve: the path in the command
        // decides.
        if (resolved && !resolved->isStale)
            return QUrl::fromLocalFile(resolved->path);
    }
    return QUrl::fromLocalFile(source.path);
}

QUrl resolveCommandSource(const FinderCompressionCommand::Source& source, QList<QUrl>* accessStarted) {
    const QUrl url = bookmarkedSourceURL(source);
    // Access is asked for on the URL finally chosen, which may be the plain path when the bookmark
    // failed. Sources without a bookmark never start any.
    if (source.bookmark && platform::startAccessingSecurityScopedResource(url.toLocalFile()))
        accessStarted->append(url);
    return url;
}

namespace {

std::optional<mode_t> modeOf(const QString& path) {
    // stat follows symbolic links, so a link to a FIFO counts as a FIFO, and a dangling link has
    // no mode and is not special.
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mode;
}

} // namespace

bool isSpecialFile(const QString& path) {
    const std::optional<mode_t> mode = modeOf(path);
    return mode && !S_ISREG(*mode) && !S_ISDIR(*mode);
}

bool existsButIsNotRegularFile(const QString& path) {
    return platform::reading::existsButIsNotRegularFile(path);
}

QList<QUrl> plainFileURLs(const QList<QUrl>& urls, const QString& ownExecutable) {
    QList<QUrl> plain;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || isCommandFile(url))
            continue;
        const QString path = url.toLocalFile();
        // The canonical path is empty for a file that doesn't exist, so the cleaned path is
        // compared instead. A link to the program is recognised as the program, but what is kept
        // is the URL as given, duplicates included. An empty `ownExecutable` turns the comparison
        // off.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!ownExecutable.isEmpty() &&
            (canonical.isEmpty() ? QDir::cleanPath(path) : canonical) == ownExecutable)
            continue;
        plain.append(url);
    }
    return plain;
}

} // namespace requests
