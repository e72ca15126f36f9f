#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"
#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/ZipDirectory.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class ExtractorDelegate;
}

namespace platform::reading {

class LibarchivePass;
struct HeaderNames;

// A path that names something other than a regular file: a folder, a FIFO, a socket or a
// device. Opening a FIFO waits for a writer that may never come, so such a file is refused
// before anything opens it. Looks only at the file's type; a path that does not exist is
// left to the open that reports it.
bool existsButIsNotRegularFile(const QString& path);

// Everything both extractors share about one archive file: which backend reads it, the
// password, the delegate, the parsed directory, and the forward reads in progress.
class Session {
public:
    enum class Backend {
        Libarchive,   // an archive libarchive reads
        LoneStream,   // a compressed file whose content is no archive: one entry
        SevenZipTool, // encrypted 7z, which libarchive cannot decrypt
    };

    // Looks at the file and picks the backend; null and `*error` when it is no archive.
    static std::shared_ptr<Session> create(const QString& path, int* error);

    QString path;
    QString password;
    ExtractorDelegate* delegate = nullptr;
    Backend backend = Backend::Libarchive;
    // A compressed stream (a .tar.gz): its content can be written as one file.
    bool compressedStream = false;
    bool zipFormat = false; // listed from its central directory
    bool sevenZipFormat = false;
    QString innerName; // the name of that content once unpacked

    // A new forward read; `whole` reads a compressed stream as its one inner file.
    std::unique_ptr<Pass> openPass(bool whole, int* error);

    // The directory.
    int parse();
    bool parsed = false;
    int parseResult = 0;
    bool encrypted = false;
    QList<EntryDictionary> entries;

    // The pass a run is on while it asks its delegate about `runEntry`; an entry stream
    // for that entry reads from it.
    Pass* runPass = nullptr;
    qint32 runIndex = -1;

    // Positions a forward read on `entry` (the run's, else the session's own, reopened
    // only to go back). Returns 0 and the pass, or an error number.
    int moveTo(const EntryDictionary& entry, Pass** pass);

    // Whether the delegate asks the work in progress to stop.
    bool stopRequested() const;

private:
    static int probe(LibarchivePass& pass, bool quick, EntryDictionary& first);
    int pickBackend(LibarchivePass* probe, const EntryDictionary& first, int code);
    QString nextPassword(bool* asked);
    static qint64 countData(Pass& pass);
    void addSevenZipDetails(SevenZipPass::PendingListing& details);

    std::unique_ptr<Pass> openLibarchivePass(bool raw, int* error);
    void nameFromZipDirectory(LibarchivePass& pass);
    bool takeSevenZipHeader(int* error);
    void nameFromSevenZipHeader(LibarchivePass& pass);

    // A 7z's entries as its header lists them, until the parse takes them.
    std::optional<QList<EntryDictionary>> sevenZipHeader_;
    // The names the header gives, for naming the entries of its forward reads: read when
    // the first read needs them.
    std::shared_ptr<HeaderNames> sevenZipNames();
    // The 7z is listed from its header, whose names (not libarchive's) name its entries.
    bool sevenZipExactNames_ = false;
    std::shared_ptr<HeaderNames> sevenZipNames_;

    // The zip's directory as read for naming the entries of its forward reads; null until
    // read, empty when it cannot be.
    std::shared_ptr<const ZipNames> zipDirectory_;
    // The zip holds what only libarchive reads: its passes are libarchive's.
    bool zipPassRefused_ = false;
    // The zip has no end record: it was cut short.
    bool zipCutShort_ = false;
    std::unique_ptr<Pass> own_;
    qint32 ownIndex_ = -1;
};

} // namespace platform::reading
