#include "Kelvra/engine/LibarchiveEngine.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/StagingDirectory.h"

#include <QFileInfo>

QStringList LibarchiveEngine::defaultTools() {
    return {QStringLiteral("/usr/bin/tar"), QStringLiteral("/usr/bin/bsdtar")};
}

LibarchiveEngine::LibarchiveEngine(QStringList tools)
    : tools_(std::move(tools)) {}

std::optional<QUrl> LibarchiveEngine::locateTool() const {
    for (const QString& path : tools_) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return QUrl::fromLocalFile(path);
    }
    return std::nullopt;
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
    const QStringList args = {*tarFlag, output, "-C", staging.path(), "."};
    const ProcessRunner::Result result =
        runner_.run(*tool, args, std::nullopt, environment, {}, std::nullopt, stop);
    if (result.stopped)
        throw ArchiveError::cancelled();
    if (result.status != 0)
        throw ArchiveError::processFailed(QStringLiteral("bsdtar ") + *tarFlag, result.status, result.output);
}
