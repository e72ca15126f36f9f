#pragma once

#include "Kelvra/engine/ArchiveEngine.h"

// Creates ZIP archives in-process: deflate, optional AES-256 or traditional encryption,
// links stored as links, empty folders as folder entries.
class ZipEngine : public ArchiveEngine {
public:
    QString identifier() const override { return QStringLiteral("zip"); }
    using ArchiveEngine::create;
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop) override;

    // Deflate 1, 6 (zlib's default) or 9.
    static int deflateLevel(CompressionLevel level);
};
