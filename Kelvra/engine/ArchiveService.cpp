#include "Kelvra/engine/ArchiveService.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/RunningWork.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Core/RemoveItem.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <sys/stat.h>

namespace {

bool itemExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Removes the temporary folder however the creation ends.
class TemporaryFolder {
public:
    explicit TemporaryFolder(QString path)
        : path_(std::move(path))
        , lock_(path_) {
        // Next to the destination the sweep after a crash finds it only through a note.
        if (!path_.startsWith(platform::itemReplacementCacheFolder() + u'/'))
            note_.emplace(path_);
    }
    ~TemporaryFolder() { platform::removeItem(path_); }
    const QString& path() const { return path_; }

private:
    QString path_;
    // Held while the folder lives, so no other instance's start-up sweep takes it.
    platform::FolderLock lock_;
    std::optional<LeftoverNote> note_;
};

} // namespace

ArchiveService::ArchiveService()
    : ArchiveService(SevenZipEngine(), LibarchiveEngine(), ZipEngine()) {}

ArchiveService::ArchiveService(SevenZipEngine sevenZipEngine, LibarchiveEngine libarchiveEngine,
                               ZipEngine zipEngine, AccessChecks checks)
    : zipEngine_(std::move(zipEngine))
    , sevenZipEngine_(std::move(sevenZipEngine))
    , libarchiveEngine_(std::move(libarchiveEngine))
    , checks_(std::move(checks)) {}

void ArchiveService::create(const CreateRequest& request, const CreationReporter& reporter) const {
    // Held until the archive is in place or every trace of the run is gone; a quit stops it.
    const RunningWork::Token work =
        RunningWork::shared().begin(QStringLiteral("creation"), [stop = stop_] { stop->request(); });
    SourceSurvey survey;
    preflight(request.sources, &survey);
    // Held for the run, so the signal outlives any thread still asking it.
    const std::shared_ptr<StopSignal> stop = stop_;
    if (stop->isRequested())
        throw ArchiveError::cancelled();
    const QString destination = QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    const TemporaryFolder temporary(platform::makeItemReplacementDirectory(destination));
    const QString output = temporary.path() + "/" + QFileInfo(destination).fileName();
    CreateRequest staged = request;
    staged.destination = QUrl::fromLocalFile(output);
    // The temporary folder may lie inside a source folder; it is no part of the archive.
    // The tools take the preflight's survey, so no source is walked twice before they run.
    const QStringList excluded{temporary.path()};
    switch (request.format) {
    case ArchiveFormat::sevenZip:
        sevenZipEngine_.create(staged, reporter, excluded, stop.get(), &survey);
        break;
    case ArchiveFormat::tar:
    case ArchiveFormat::tarGzip:
    case ArchiveFormat::tarXz:
        libarchiveEngine_.create(staged, reporter, excluded, stop.get(), &survey);
        break;
    case ArchiveFormat::zip:
        zipEngine_.create(staged, reporter, excluded, stop.get());
        break;
    }
    if (stop->isRequested())
        throw ArchiveError::cancelled();
    if (!itemExists(output))
        throw ArchiveError::operationFailed(texts::compressionFailed);
    if (itemExists(destination))
        platform::replaceItem(destination, output);
    else
        platform::moveItem(output, destination);
}
