#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/DirectSources.h"
#include "Kelvra/engine/ProcessRunner.h"

#include <QUrl>
#include <optional>

// Creates TAR, TAR.GZ and TAR.XZ archives with the system tar. The tar reads the sources
// where they lie whenever that gives the same archive as a staging folder would; the
// sources are staged only when it would not (clashing names, items staging leaves out).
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
                const QStringList& excludedFolders, const StopSignal* stop) override {
        create(request, reporter, excludedFolders, stop, nullptr);
    }
    // With the survey of the sources that the preflight made, the sources are not walked
    // again to decide whether the tool reads them where they lie.
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop, const SourceSurvey* survey);

    // The first executable tar, or none.
    std::optional<QUrl> locateTool() const;

    // "-cf", "-czf" or "-cJf"; none for the formats tar cannot write.
    static std::optional<QString> flag(ArchiveFormat format);

    // A folder and the file listing the names to archive from it (NUL-separated bytes).
    struct NameList {
        QString folder;
        QString listFile;
    };
    // The whole argument list for `tool`: the sources are named one by one from the lists, each
    // read in its folder, so the archive holds the sources and no entry for the folder that
    // holds them (a staging folder's private mode would land on the folder it is extracted into).
    static QStringList arguments(const QUrl& tool, ArchiveFormat format, const QString& output,
                                 const QList<NameList>& nameLists, const std::optional<QUrl>& parallelGzip);

private:
    std::optional<QUrl> locateParallelGzip() const;

    ProcessRunner runner_;
    QStringList tools_;
    QStringList parallelGzipTools_;
};
