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
    // Gzip compressors that use every processor; when none is there, tar's own gzip serves.
    static QStringList defaultParallelGzipTools();

    explicit LibarchiveEngine(QStringList tools = defaultTools(),
                              QStringList parallelGzipTools = defaultParallelGzipTools());

    QString identifier() const override { return QStringLiteral("libarchive-bsdtar"); }
    using ArchiveEngine::create;
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop) override;

    // The first executable tar, or none.
    std::optional<QUrl> locateTool() const;

    // "-cf", "-czf" or "-cJf"; none for the formats tar cannot write.
    static std::optional<QString> flag(ArchiveFormat format);

    // The whole argument list for `tool`: the staged sources are named one by one from
    // `nameList` (NUL-separated bytes), so the archive holds the sources and no entry for the
    // staging folder itself, whose private mode would land on the folder it is extracted into.
    static QStringList arguments(const QUrl& tool, ArchiveFormat format, const QString& output,
                                 const QString& stagingPath, const QString& nameList,
                                 const std::optional<QUrl>& parallelGzip);

private:
    std::optional<QUrl> locateParallelGzip() const;

    ProcessRunner runner_;
    QStringList tools_;
    QStringList parallelGzipTools_;
};
