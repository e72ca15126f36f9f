/*
 * Turns a create request into one ZIP: a staging folder is set up from the sources, ZipWriter
 * packs that folder, and its result becomes a normal return or a thrown ArchiveError. The staging
 * object has to live until the write is over, since the writer reads from its path.
 */
#include "Kelvra/engine/ZipEngine.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/StagingDirectory.h"
#include "Kelvra/engine/ZipWriter.h"

#include <QFileInfo>

int ZipEngine::deflateLevel(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::fast:
        return 1;
    case CompressionLevel::normal:
        return 6;
    case CompressionLevel::maximum:
        return 9;
    }
    // Reached only by a value outside the enumerators; it gets the normal level.
    return 6;
}

void ZipEngine::create(const CreateRequest& request, const CreationReporter& reporter,
                       const QStringList& excludedFolders, const StopSignal* stop) {
    const StagingDirectory staging(request.sources, excludedFolders);
    reporter(0.0, texts::preparingZip);
    ZipWriter::Settings settings;
    settings.deflateLevel = deflateLevel(request.level);
    settings.password = request.password;
    settings.useAES = request.useAES && request.hasPassword();
    const auto progress = [&reporter](int done, int total) {
        // With nothing to count there is no fraction to report; 1 of 4 items gives 0.25.
        const std::optional<double> fraction = total > 0 ? std::optional(double(done) / total) : std::nullopt;
        reporter(fraction, texts::fill(texts::writingZip, done, total));
    };
    const QString output = QFileInfo(request.destination.toLocalFile()).absoluteFilePath();
    const ZipWriter::Result result = ZipWriter::write(staging.path(), output, settings, progress, stop);
    switch (result.status) {
    case ZipWriter::Result::Status::written:
        return;
    case ZipWriter::Result::Status::stopped:
        throw ArchiveError::cancelled();
    case ZipWriter::Result::Status::failed:
        break;
    }
    // The writer's own reason, when there is one, goes on a second line.
    const QString failed = texts::zipCreationFailed;
    throw ArchiveError::operationFailed(result.message.isEmpty() ? failed : failed + "\n" + result.message);
}
