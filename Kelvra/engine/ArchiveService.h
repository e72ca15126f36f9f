#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/DirectSources.h"
#include "Kelvra/engine/LibarchiveEngine.h"
#include "Kelvra/engine/SevenZipEngine.h"
#include "Kelvra/engine/ZipEngine.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <set>

// The one entry point of archive creation. Makes sure every application bundle among
// the sources can be read completely, lets the format's engine write the archive in a
// temporary folder on the destination's file system, and only then puts the finished
// file in place of the destination (an existing one is replaced atomically). The
// temporary folder is removed on every path; the destination is never half-written.
class ArchiveService {
public:
    // How the preflight asks whether an item may be read and whether a file's first byte
    // can actually be read. Replaceable, since tests run with rights that read anything.
    // Paths are the bytes on disk: a name that is not UTF-8 is still a name.
    struct AccessChecks {
        std::function<bool(const QByteArray& path)> isReadable;
        std::function<bool(const QByteArray& path)> canReadFirstByte;
    };
    static AccessChecks systemAccessChecks();

    ArchiveService();
    ArchiveService(SevenZipEngine sevenZipEngine, LibarchiveEngine libarchiveEngine, ZipEngine zipEngine,
                   AccessChecks checks = systemAccessChecks());

    // Blocks until the archive is at the request's destination. Throws ArchiveError, or
    // platform::PosixError from the file system, staging and launching a tool.
    // ArchiveError::cancelled once `cancel` was called.
    void create(const CreateRequest& request, const CreationReporter& reporter) const;

    // Stops a running `create` from any thread: a running tool is killed, the ZIP writer
    // stops at its next block, and nothing of the creation is left behind (no partial
    // archive, no staging or temporary folder). A later `create` of this service is
    // cancelled at once.
    void cancel() const { stop_->request(); }

    // The preflight of `create`, on its own: throws applicationUnreadable with the path
    // of the first bundle item that cannot be read. Its walk of the sources fills `survey`,
    // which spares the tools a second walk of them.
    void preflight(const QList<QUrl>& sources, SourceSurvey* survey = nullptr) const;

private:
    using Path = QByteArray;
    // One preflight's walk: the bundles examined so far, and what the walk saw.
    struct Examined {
        std::set<Path> bundles;
        SourceSurvey survey;
    };
    void checkFolder(const Path& folder, Examined& examined) const;
    void checkApplicationBundle(const Path& bundle, Examined& examined) const;
    void checkBundleContents(const Path& bundle, SourceSurvey& survey) const;
    void probeRead(const Path& file) const;

    mutable ZipEngine zipEngine_;
    mutable SevenZipEngine sevenZipEngine_;
    mutable LibarchiveEngine libarchiveEngine_;
    AccessChecks checks_;
    std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
};
