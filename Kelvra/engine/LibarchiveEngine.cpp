#include "Kelvra/engine/LibarchiveEngine.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/FolderNames.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/StagingDirectory.h"
#include "Platform/Core/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <memory>
#include <string>
#include <vector>

namespace {

std::optional<QUrl> firstExecutable(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return QUrl::fromLocalFile(path);
    }
    return std::nullopt;
}

// A private list of the staged names, each ended by a NUL: names are bytes, and one may hold
// a line break or start with a dash.
std::unique_ptr<QTemporaryFile> writeNameList(const QString& stagingPath) {
    auto list = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kelvra-tar-names-XXXXXX"));
    if (!list->open())
        throw platform::PosixError(EIO, list->fileTemplate());
    QByteArray bytes;
    const std::optional<std::vector<std::string>> names = sortedChildNames(QFile::encodeName(stagingPath).toStdString());
    if (!names)
        throw platform::PosixError(errno, stagingPath);
    for (const std::string& name : *names)
        bytes.append(name.data(), qsizetype(name.size())).append('\0');
    if (list->write(bytes) != bytes.size() || !list->flush())
        throw platform::PosixError(EIO, list->fileName());
    return list;
}

bool isBsdtar(const QUrl& tool) {
    return QFileInfo(tool.toLocalFile()).fileName() == QLatin1String("bsdtar");
}

} // namespace

QStringList LibarchiveEngine::defaultTools() {
    return {QStringLiteral("/usr/bin/tar"), QStringLiteral("/usr/bin/bsdtar")};
}

QStringList LibarchiveEngine::defaultParallelGzipTools() {
    return {QStringLiteral("/usr/bin/pigz")};
}

LibarchiveEngine::LibarchiveEngine(QStringList tools, QStringList parallelGzipTools)
    : tools_(std::move(tools))
    , parallelGzipTools_(std::move(parallelGzipTools)) {}

std::optional<QUrl> LibarchiveEngine::locateTool() const {
    return firstExecutable(tools_);
}

std::optional<QUrl> LibarchiveEngine::locateParallelGzip() const {
    return firstExecutable(parallelGzipTools_);
}

QStringList LibarchiveEngine::arguments(const QUrl& tool, ArchiveFormat format, const QString& output,
                                        const QString& stagingPath, const QString& nameList,
                                        const std::optional<QUrl>& parallelGzip) {
    QStringList result;
    if (format == ArchiveFormat::tarGzip && parallelGzip)
        result << QStringLiteral("-cf") << output
               << QStringLiteral("--use-compress-program=") + parallelGzip->toLocalFile();
    else
        result << flag(format).value_or(QStringLiteral("-cf")) << output;
    result << QStringLiteral("-C") << stagingPath << QStringLiteral("--null");
    // GNU tar reads a listed name that starts with a dash as an option unless told otherwise;
    // bsdtar takes every NUL-ended name as it stands.
    if (!isBsdtar(tool))
        result << QStringLiteral("--verbatim-files-from");
    result << QStringLiteral("-T") << nameList;
    return result;
}

std::optional<QString> LibarchiveEngine::flag(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::tar:
        return QStringLiteral("-cf");
    case ArchiveFormat::tarGzip:
        return QStringLiteral("-czf");
    case ArchiveFormat::tarXz:
        return QStringLiteral("-cJf");
    case ArchiveFormat::sevenZip:
    case ArchiveFormat::zip:
        break;
    }
    return std::nullopt;
}

void LibarchiveEngine::create(const CreateRequest& request, const CreationReporter& reporter,
                              const QStringList& excludedFolders, const StopSignal* stop) {
    const std::optional<QUrl> tool = locateTool();
    if (!tool)
        throw ArchiveError::missingEngine(QStringLiteral("tar"));
    const StagingDirectory staging(request.sources, excludedFolders);
    const std::optional<QString> tarFlag = flag(request.format);
    if (!tarFlag)
        throw ArchiveError::unsupportedFormat(rawValue(request.format));
    reporter(std::nullopt, texts::fill(texts::creatingFormat, rawValue(request.format)));
    std::optional<QMap<QString, QString>> environment;
    // xz alone uses one core; every core makes it several times faster.
    if (request.format == ArchiveFormat::tarXz)
        environment = QMap<QString, QString>{{QStringLiteral("XZ_OPT"), QStringLiteral("-T0")}};
    // An absolute name: tar would take "host:file" for a remote archive.
    const QString output = QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    const std::unique_ptr<QTemporaryFile> nameList = writeNameList(staging.path());
    const QStringList args =
        arguments(*tool, request.format, output, staging.path(), nameList->fileName(), locateParallelGzip());
    const ProcessRunner::Result result =
        runner_.run(*tool, args, std::nullopt, environment, {}, std::nullopt, stop);
    if (result.stopped)
        throw ArchiveError::cancelled();
    if (result.status != 0)
        throw ArchiveError::processFailed(QStringLiteral("bsdtar ") + *tarFlag, result.status, result.output);
}
