#pragma once

#include "Platform/ArchiveReading/ArchiveParser.h"
#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

#include <memory>

namespace platform {

class ExtractorDelegate;

// Extracts single entries, identified by the dictionaries of an earlier listing of the
// same file (by index, checked against the name), to paths the caller chooses. It keeps
// its read open and moves forward: entries asked for in archive order cost one read of
// the archive; going back reopens it. Not thread-safe; the delegate is called on the
// calling thread. Writes follow the same safety rules as SimpleExtractor: nothing is
// written outside the destination or through a symbolic link, nothing is overwritten.
class FullExtractor {
public:
    // As SimpleExtractor::make.
    static std::unique_ptr<FullExtractor> make(const QString& path, int* error = nullptr);
    ~FullExtractor();

    // The folder every target must lie in. Required before extractEntry().
    void setDestination(const QString& folder);
    // Not owned; asked the target of every symbolic link written.
    void setDelegate(ExtractorDelegate* delegate);
    ArchiveParser& parser();

    // Writes `entry`'s data to `targetPath` (absolute, or relative to the destination),
    // which must lie inside the destination and not exist. Missing folders on the way
    // are made when `createFolders` is on; otherwise a missing parent is an error.
    // A folder entry makes the folder, a link entry the link. Returns 0 or an error
    // number: readerror::FileExists when the target is taken, readerror::FileSkipped
    // when the target is outside the destination or would be written through a link,
    // readerror::ResourceNotFound when the archive has no such entry,
    // readerror::InvalidPassword, readerror::Checksum, or the read's failure.
    int extractEntry(const EntryDictionary& entry, const QString& targetPath, bool createFolders);

    struct Planned {
        EntryDictionary entry;
        QString targetPath;
    };
    // Extracts many entries in one forward pass, whatever order they are given in
    // (they are written in archive order). Stops at the first failure and returns its
    // number; the entries written before it stay. `done`, when given, receives how
    // many were written.
    int extractEntries(const QList<Planned>& plan, bool createFolders, int* done = nullptr);
    // Whether a write of the last extraction was refused because the disk was full.
    bool diskFull() const;

private:
    FullExtractor();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
