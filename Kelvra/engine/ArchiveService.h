#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/LibarchiveEngine.h"
#include "Kelvra/engine/SevenZipEngine.h"
#include "Kelvra/engine/ZipEngine.h"

#include <QList>
#include <QUrl>
#include <functional>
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
    struct AccessChecks {
        std::function<bool(const QString& path)> isReadable;
        std::function<bool(const QString& path)> canReadFirstByte;
    };
    static AccessChecks systemAccessChecks();

    ArchiveService();
    ArchiveService(SevenZipEngine sevenZipEngine, LibarchiveEngine libarchiveEngine, ZipEngine zipEngine,
                   AccessChecks checks = systemAccessChecks());

    // Blocks until the archive is at the request's destination. Throws ArchiveError, or
    // platform::PosixError from the file system, staging and launching a tool.
    void create(const CreateRequest& request, const CreationReporter& reporter) const;

    // The preflight of `create`, on its own: throws applicationUnreadable with the path
    // of the first bundle item that cannot be read.
    void preflight(const QList<QUrl>& sources) const;

private:
    using Examined = std::set<QString>;
    void checkFolder(const QString& folder, Examined& examined) const;
    void checkApplicationBundle(const QString& bundle) const;
    void checkBundleContents(const QString& bundle) const;
    void probeRead(const QString& file) const;
    ArchiveEngine& engineFor(ArchiveFormat format) const;

    mutable ZipEngine zipEngine_;
    mutable SevenZipEngine sevenZipEngine_;
    mutable LibarchiveEngine libarchiveEngine_;
    AccessChecks checks_;
};
