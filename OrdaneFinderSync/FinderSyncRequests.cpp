// The menu actions: each turns the selection into a request and hands it to Kelvra over
// its one-instance channel, starting Kelvra first when none runs.

#include "OrdaneFinderSync/DesktopEntry.h"
#include "OrdaneFinderSync/FinderSync.h"
#include "OrdaneFinderSync/RequestURL.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Integration/DefaultHandlers.h"
#include "Platform/Integration/InstanceChannel.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString commandPrefix = QStringLiteral("compress-");
const QString commandSuffix = QStringLiteral(".pextorcommand");
constexpr int retryIntervalMs = 50;
constexpr qint64 staleCommandAgeSeconds = 24 * 60 * 60;

// Kelvra outlives the host: it must not hold the pipe of whoever reads the host's output
// (a file manager waiting for it to end), nor keep the host's working folder busy.
bool startApplication(const QString& program, const QStringList& arguments) {
    return platform::ChildProcess::startDetached(
        {.program = program, .arguments = arguments, .workingDirectory = QDir::homePath()});
}

} // namespace

bool FinderSync::compress() {
    return requestCompression();
}
bool FinderSync::openWithOrdane() {
    return requestExtraction(QStringLiteral("extract-to"));
}
bool FinderSync::extractHere() {
    return requestExtraction(QStringLiteral("extract-here"));
}

bool FinderSync::requestExtraction(const QString& host) {
    // The menu was built for one archive; the selection may have changed since.
    if (selectedItemURLs_.size() != 1 || !isSupportedArchive(selectedItemURLs_.first()))
        return false;
    return openWithContainingApp(findersync::extractionURL(host, selectedItemURLs_.first()));
}

bool FinderSync::requestCompression() {
    if (selectedItemURLs_.isEmpty() || selectionHoldsContainingApp())
        return false;
    const QString url = findersync::compressionURL(selectedItemURLs_);
    const QUrl app = containingAppURL();
    if (app.isEmpty())
        return false;
    const QString identifier = containingAppIdentifier();
    if (!identifier.isEmpty() && identifier == platform::bundle::storeIdentifier())
        return sendCompressionCommand(url, selectedItemURLs_, app);
    return openWithContainingApp(url);
}

bool FinderSync::openWithContainingApp(const QString& url) {
    const QUrl app = containingAppURL();
    if (app.isEmpty())
        return openWithSchemeHandler(url);
    return deliver(url, app.toLocalFile());
}

bool FinderSync::openWithSchemeHandler(const QString& url) const {
    const QString handler = platform::defaultApplication(QStringLiteral("x-scheme-handler/ordane"));
    if (handler.isEmpty())
        return false;
    const auto entry = findersync::readDesktopEntry(platform::desktopFilePath(handler));
    const auto command = entry ? findersync::expandExec(entry->exec, {url}, *entry) : std::nullopt;
    if (!command)
        return false;
    return startApplication(command->first(), command->mid(1));
}

// One Kelvra runs per user and listens on the channel, wherever it was installed; when
// none answers, this tree's Kelvra is started bare and given the request once it listens.
bool FinderSync::deliver(const QString& argument, const QString& appPath) const {
    const QString socket =
        options_.socketPath.isEmpty() ? platform::InstanceChannel::defaultSocketPath() : options_.socketPath;
    platform::InstanceRequest request;
    // The user chose this from the menu just now: Kelvra acts without asking again.
    request.kind = platform::InstanceRequest::Kind::handOver;
    request.arguments = QStringList{argument};
    request.activationToken = platform::InstanceRequest::activationTokenFromEnvironment();
    using Result = platform::InstanceChannel::SendResult;
    Result result = platform::InstanceChannel::send(socket, request, options_.acknowledgeTimeoutMs);
    if (result != Result::NoInstance)
        return result == Result::Acknowledged;
    if (!startApplication(appPath, {}))
        return false;
    const QDeadlineTimer deadline(options_.launchTimeoutMs);
    while (result == Result::NoInstance && !deadline.hasExpired()) {
        QThread::msleep(retryIntervalMs);
        result = platform::InstanceChannel::send(socket, request, options_.acknowledgeTimeoutMs);
    }
    return result == Result::Acknowledged;
}

bool FinderSync::sendCompressionCommand(const QString& compressionURL, const QList<QByteArray>& items,
                                        const QUrl& appURL) {
    QJsonArray sources;
    for (const QByteArray& item : items) {
        const QString path = QFile::decodeName(item);
        // JSON text cannot carry a name that is not UTF-8, and its text names another file
        // (the bookmark would record that one): such a selection goes by URL, which keeps bytes.
        if (QFile::encodeName(path) != item)
            break;
        const bool started = platform::startAccessingSecurityScopedResource(path);
        const QByteArray bookmark = platform::bookmarkData(path);
        if (started)
            platform::stopAccessingSecurityScopedResource(path);
        if (bookmark.isEmpty())
            continue;
        sources.append(QJsonObject{{QStringLiteral("path"), path},
                                   {QStringLiteral("bookmark"), QString::fromLatin1(bookmark.toBase64())}});
    }
    if (sources.size() < items.size())
        return openWithContainingApp(compressionURL);
    const QJsonObject command{{QStringLiteral("format"), findersync::formatOfCompressionURL(compressionURL)},
                              {QStringLiteral("sources"), sources}};
    const auto file = writeCommandFile(QJsonDocument(command).toJson(QJsonDocument::Compact));
    if (!file)
        return openWithContainingApp(compressionURL);
    // Kelvra acknowledges once it has read the file; until then the file is the request.
    if (!deliver(*file, appURL.toLocalFile()))
        return false;
    QFile::remove(*file);
    return true;
}

QString FinderSync::commandFolder() const {
    if (!options_.commandFolder.isEmpty())
        return options_.commandFolder;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/kelvra-finder-sync");
}

std::optional<QString> FinderSync::writeCommandFile(const QByteArray& json) const {
    const QString folder = commandFolder();
    // Ours alone, so no other user reads the paths in the command files.
    if (folder.isEmpty() || !platform::makePrivateFolder(folder))
        return std::nullopt;
    // The canonical form of a UUID is upper-case; QUuid writes lower-case.
    const QString name =
        commandPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + commandSuffix;
    const QString path = folder + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(json) != json.size() || !file.commit())
        return std::nullopt;
    return path;
}

void FinderSync::removeStaleCommandFiles() const {
    const QString folder = commandFolder();
    if (folder.isEmpty())
        return;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-staleCommandAgeSeconds);
    const QFileInfoList files =
        QDir(folder).entryInfoList({commandPrefix + QLatin1Char('*') + commandSuffix}, QDir::Files);
    for (const QFileInfo& file : files)
        if (file.lastModified().toUTC() < cutoff)
            QFile::remove(file.filePath());
}
