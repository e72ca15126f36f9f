#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/DirectSources.h"
#include "Kelvra/engine/ProcessRunner.h"

#include <QUrl>
#include <optional>

// Creates 7z archives with the 7-Zip command-line tool. The tool reads the sources where they
// lie, named in a list, whenever that gives the same archive as a staging folder would; the
// sources are staged only when it would not (clashing names, items staging leaves out).
class SevenZipEngine : public ArchiveEngine {
public:
    // Where an installed tool is looked for after the application's own copy.
    static QStringList defaultInstalledTools();

    explicit SevenZipEngine(QStringList installedTools = defaultInstalledTools());

    QString identifier() const override { return QStringLiteral("7zip"); }
    using ArchiveEngine::create;
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop) override {
        create(request, reporter, excludedFolders, stop, nullptr);
    }
    // With the survey of the sources that the preflight made, the sources are not walked
    // again to decide whether the tool reads them where they lie.
    void create(const CreateRequest& request, const CreationReporter& reporter,
                const QStringList& excludedFolders, const StopSignal* stop, const SourceSurvey* survey);

    // The application's own tool (resource "7Zip/7zz", then "7zz") when it exists, else
    // the first executable installed tool. Throws missingEngine("7zz").
    QUrl locateTool() const;

    // The tool's arguments for `request`: the sources are the working folder's contents ("."),
    // or the paths in `listFile` (UTF-8 lines, each taken as it stands, no wildcards). The
    // password is never among them: it goes to the tool's standard input, out of sight of
    // other users' process listings.
    static QStringList arguments(const CreateRequest& request,
                                 const std::optional<QString>& listFile = std::nullopt);

private:
    ProcessRunner runner_;
    QStringList installedTools_;
};
