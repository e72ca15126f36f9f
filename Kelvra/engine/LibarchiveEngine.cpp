#include "Kelvra/engine/LibarchiveEngine.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/DirectSources.h"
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

// A private list of names, each ended by a NUL: names are bytes, and one may hold a line
// break or start with a dash. It lies beside the archive being written, in the creation's
// own folder, which goes with the creation however it ends (the next start sweeps it after
// a kill); its name is never the archive's.
std::unique_ptr<QTemporaryFile> writeNameList(const std::vector<std::string>& names, const QString& output) {
    auto list = std::make_unique<QTemporaryFile>(output + QStringLiteral(".names-XXXXXX"));
    if (!list->open())
        throw platform::PosixError(EIO, list->fileTemplate());
    QByteArray bytes;
    for (const std::string& name : names)
        bytes.append(name.data(), qsizetype(name.size())).append('\0');
    if (list->write(bytes) != bytes.size() || !list->flush())
        throw platform::PosixError(EIO, list->fileName());
    return list;
}

bool isBsdtar(const QUrl& tool) {
    return QFileInfo(tool.toLocalFile()).fileName() == QLatin1String("bsdtar");
}

// The command as the user is shown it: the tool that ran and the switches that chose the
// format, without the paths of the archive and the name lists.
QString shownCommand(const QUrl& tool, const QStringList& arguments) {
    QStringList shown{QFileInfo(tool.toLocalFile()).fileName()};
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--null"))
            break;
        if (argument.startsWith(QLatin1Char('-')))
            shown << argument;
    }
    return shown.join(QLatin1Char(' '));
}

// One list per source folder, or one of the staging folder's contents; the files live as
// long as `listFiles`.
QList<LibarchiveEngine::NameList> writeNameLists(const std::optional<std::vector<SourceFolder>>& direct,
                                                 const StagingDirectory* staging, const QString& output,
                                                 std::vector<std::unique_ptr<QTemporaryFile>>* listFiles) {
    QList<LibarchiveEngine::NameList> nameLists;
    const auto addList = [&](const QString& folder, const std::vector<std::string>& names) {
        listFiles->push_back(writeNameList(names, output));
        nameLists.append({folder, listFiles->back()->fileName()});
    };
    if (!direct) {
        const std::optional<std::vector<std::string>> names =
            sortedChildNames(QFile::encodeName(staging->path()).toStdString());
        if (!names)
            throw platform::PosixError(errno, staging->path());
        addList(staging->path(), *names);
        return nameLists;
    }
    for (const SourceFolder& source : *direct) {
        std::vector<std::string> names;
        for (const QByteArray& name : source.names)
            names.push_back(name.toStdString());
        addList(QFile::decodeName(source.folder), names);
    }
    return nameLists;
}

// xz alone uses one core; every core makes it several times faster.
std::optional<QMap<QString, QString>> toolEnvironment(ArchiveFormat format) {
    if (format != ArchiveFormat::tarXz)
        return std::nullopt;
    return QMap<QString, QString>{{QStringLiteral("XZ_OPT"), QStringLiteral("-T0")}};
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
                                        const QList<NameList>& nameLists,
                                        const std::optional<QUrl>& parallelGzip) {
    QStringList result;
    if (format == ArchiveFormat::tarGzip && parallelGzip)
        result << QStringLiteral("-cf") << output
               << QStringLiteral("--use-compress-program=") + parallelGzip->toLocalFile();
    else
        result << flag(format).value_or(QStringLiteral("-cf")) << output;
    result << QStringLiteral("--null");
    // GNU tar reads a listed name that starts with a dash as an option unless told otherwise;
    // bsdtar takes every NUL-ended name as it stands.
    if (!isBsdtar(tool))
        result << QStringLiteral("--verbatim-files-from");
    // GNU tar reads each list in the folder named before it; bsdtar reads one list only.
    for (const NameList& list : nameLists)
        result << QStringLiteral("-C") << list.folder << QStringLiteral("-T") << list.listFile;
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
                              const QStringList& excludedFolders, const StopSignal* stop,
                              const SourceSurvey* survey) {
    const std::optional<QUrl> tool = locateTool();
    if (!tool)
        throw ArchiveError::missingEngine(QStringLiteral("tar"));
    // An absolute name: tar would take "host:file" for a remote archive.
    const QString output = QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    // The name lists and the archive are written to the output's folder: a source holding it,
    // or the temporary folder, is staged, as then is a source with anything staging leaves out.
    const std::optional<std::vector<SourceFolder>> direct = directSources(
        request.sources, excludedFolders + QStringList{QDir::tempPath(), QFileInfo(output).absolutePath()},
        {.oneFolder = isBsdtar(*tool)}, survey);
    std::unique_ptr<StagingDirectory> staging;
    if (!direct)
        staging = std::make_unique<StagingDirectory>(request.sources, excludedFolders);
    if (!flag(request.format))
        throw ArchiveError::unsupportedFormat(rawValue(request.format));
    reporter(std::nullopt, texts::fill(texts::creatingFormat, rawValue(request.format)));
    std::vector<std::unique_ptr<QTemporaryFile>> listFiles;
    const QList<NameList> nameLists = writeNameLists(direct, staging.get(), output, &listFiles);
    const QStringList args = arguments(*tool, request.format, output, nameLists, locateParallelGzip());
    const ProcessRunner::Result result =
        runner_.run(*tool, args, std::nullopt, toolEnvironment(request.format), {}, std::nullopt, stop);
    if (result.stopped)
        throw ArchiveError::cancelled();
    if (result.status != 0)
        throw ArchiveError::processFailed(shownCommand(*tool, args), result.status, result.output);
}
