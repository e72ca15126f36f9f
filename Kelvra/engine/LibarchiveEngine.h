#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/ProcessRunner.h"

#include <QUrl>
#include <optional>

// Creates TAR, TAR.GZ and TAR.XZ archives with the system tar, run on the staged sources.
class LibarchiveEngine : public ArchiveEngine {
public:
    // GNU tar, then bsdtar.
    static QStringList defaultTools();

    explicit LibarchiveEngine(QStringList tools = defaultTools());

    QString identifier() const override { return QStringLiteral("libarchive-bsdtar"); }
    using ArchiveEngine::create;
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop) override;

    // The first executable tar, or none.
    std::optional<QUrl> locateTool() const;

    // "-cf", "-czf" or "-cJf"; none for the formats tar cannot write.
    static std::optional<QString> flag(ArchiveFormat format);

private:
    ProcessRunner runner_;
    QStringList tools_;
};
