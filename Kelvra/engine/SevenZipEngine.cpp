#include "Kelvra/engine/SevenZipEngine.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/DirectSources.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/StagingDirectory.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/PosixError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <memory>

namespace {

QString levelSwitch(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::fast:
        return QStringLiteral("-mx=1");
    case CompressionLevel::normal:
        return QStringLiteral("-mx=5");
    case CompressionLevel::maximum:
        return QStringLiteral("-mx=9");
    }
    return QStringLiteral("-mx=5");
}

// The sources' paths, one a line, for the tool's "@" list. It lies beside the archive being
// written, in the creation's own folder, which goes with the creation however it ends (the
// next start sweeps it after a kill); its name is never the archive's.
std::unique_ptr<QTemporaryFile> writePathList(const std::vector<SourceFolder>& sources,
                                              const QString& output) {
    auto list = std::make_unique<QTemporaryFile>(output + QStringLiteral(".names-XXXXXX"));
    if (!list->open())
        throw platform::PosixError(EIO, list->fileTemplate());
    QByteArray bytes;
    for (const SourceFolder& source : sources)
        for (const QByteArray& name : source.names)
            bytes += (source.folder == "/" ? QByteArray() : source.folder) + '/' + name + '\n';
    if (list->write(bytes) != bytes.size() || !list->flush())
        throw platform::PosixError(EIO, list->fileName());
    return list;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QStringList SevenZipEngine::defaultInstalledTools() {
    return {QStringLiteral("/usr/bin/7zz"), QStringLiteral("/usr/local/bin/7zz")};
}

SevenZipEngine::SevenZipEngine(QStringList installedTools)
    : installedTools_(std::move(installedTools)) {}

QStringList SevenZipEngine::arguments(const CreateRequest& request, const std::optional<QString>& listFile) {
    // -snl: links are archived as links. Followed, a link loop never ends and a link to
    // a private folder would archive that folder's contents.
    QStringList result = {"a", "-t7z", "-y", "-snl", levelSwitch(request.level)};
    if (request.hasPassword()) {
        result << "-p";
        if (request.encryptFileNames)
            result << "-mhe=on";
    }
    if (listFile)
        result << "-spd"
               << "-scsUTF-8";
    result << QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    result << (listFile ? "@" + *listFile : QStringLiteral("."));
    return result;
}

QUrl SevenZipEngine::locateTool() const {
    // The application's own copy is taken as it is: a broken one should fail visibly.
    for (const char* resource : {"7Zip/7zz", "7zz"}) {
        const QString path = platform::bundle::resourcePath(QString::fromLatin1(resource));
        if (!path.isEmpty())
            return QUrl::fromLocalFile(path);
    }
    for (const QString& path : installedTools_)
        if (isExecutableFile(path))
            return QUrl::fromLocalFile(path);
    throw ArchiveError::missingEngine(QStringLiteral("7zz"));
}

void SevenZipEngine::create(const CreateRequest& request, const CreationReporter& reporter,
                            const QStringList& excludedFolders, const StopSignal* stop,
                            const SourceSurvey* survey) {
    const QString output = QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    // The list and the archive are written to the output's folder: a source holding it, or
    // the temporary folder, is staged, as then is a source with anything staging leaves out.
    const std::optional<std::vector<SourceFolder>> direct = directSources(
        request.sources, excludedFolders + QStringList{QDir::tempPath(), QFileInfo(output).absolutePath()},
        {.textLines = true}, survey);
    std::unique_ptr<StagingDirectory> staging;
    std::unique_ptr<QTemporaryFile> listFile;
    if (direct)
        listFile = writePathList(*direct, output);
    else
        staging = std::make_unique<StagingDirectory>(request.sources, excludedFolders);
    const QStringList args =
        arguments(request, listFile ? std::optional<QString>(listFile->fileName()) : std::nullopt);
    reporter(std::nullopt, texts::creating7z);
    const QUrl tool = locateTool();
    const auto forwardProgress = [&reporter](const QString& line) {
        if (line.startsWith(QLatin1String("Compressing")))
            reporter(std::nullopt, line);
    };
    std::optional<QByteArray> input;
    if (request.hasPassword())
        input = request.password->toUtf8() + '\n';
    const ProcessRunner::Result result =
        runner_.run(tool, args, staging ? std::optional<QUrl>(staging->url()) : std::nullopt, std::nullopt,
                    forwardProgress, input, stop);
    if (result.stopped)
        throw ArchiveError::cancelled();
    if (result.status != 0)
        throw ArchiveError::processFailed(QFileInfo(tool.toLocalFile()).fileName() + QStringLiteral(" a"),
                                          result.status, result.output);
}
