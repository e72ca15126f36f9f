#pragma once

#include "Kelvra/engine/CreateRequest.h"
#include "Kelvra/engine/StopSignal.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Progress of a creation: a fraction from 0 to 1 when the engine can measure one, and a
// message. Called on the creation's worker thread; a receiver that touches the interface
// moves to the main thread itself.
using CreationReporter = std::function<void(std::optional<double> fraction, const QString& message)>;

// Turns a request into one archive file at the request's destination. The archive's
// top-level entries carry the sources' own names, with a counter where two sources share
// one: the sources are staged for that, unless a tool can read them where they lie and
// give the same archive.
class ArchiveEngine {
public:
    virtual ~ArchiveEngine() = default;

    virtual QString identifier() const = 0;
    // Throws ArchiveError, or platform::PosixError from staging and launching a tool.
    // `excludedFolders` are left out of the archive (a source holding one is staged). A requested `stop` ends the
    // creation with ArchiveError::cancelled once the running step notices it (a tool is
    // killed at once); the staging folder is gone then as on every other path.
    virtual void create(const CreateRequest& request, const CreationReporter& reporter,
                        const QStringList& excludedFolders, const StopSignal* stop) = 0;
    void create(const CreateRequest& request, const CreationReporter& reporter) {
        create(request, reporter, {}, nullptr);
    }
};
