#pragma once

#include "Platform/ArchiveReading/ArchiveParser.h"
#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace platform {

class ExtractorDelegate;

// Lists an archive and runs over all of its entries, writing each one under the
// destination or only visiting it. Not thread-safe: make, configure and run it on
// one thread; its delegate is called on that thread.
//
// Writing is safe whatever the archive holds: an entry whose name is absolute, holds a
// ".." component, or would be written through a symbolic link is refused (skipped;
// the run then ends with readerror::FileSkipped), and nothing that exists is ever
// overwritten (see setAlwaysRename / setAlwaysOverwrite).
class SimpleExtractor {
public:
    // Makes an extractor for the archive at `path`. On failure returns null and puts
    // the error number in `*error` (when given): readerror::OpenFile when the file
    // cannot be opened, readerror::EmptyFile when it has no bytes,
    // readerror::UnknownFileType when it is no archive of a known format. Reads at
    // most the archive's first header.
    static std::unique_ptr<SimpleExtractor> make(const QString& path, int* error = nullptr);
    ~SimpleExtractor();

    // Where run() writes. Without one (the default) run() only visits the entries.
    void setDestination(const QString& folder);
    // A taken name gets "name (1).ext", "name (2).ext"... instead of being skipped.
    // Default off: an entry whose path is taken is skipped and counted as refused.
    void setAlwaysRename(bool on);
    // Honoured only when the destination did not exist before the run (the run makes
    // it, as for unpacking into a folder of one's own): a later entry of the same name
    // then replaces the file an earlier one wrote. Anywhere else nothing is replaced.
    // Off by default. Never replaces a folder or writes through a link.
    void setAlwaysOverwrite(bool on);
    // When the archive is a lone compressed stream around another archive (a .tar.gz),
    // on: run() writes the inner archive's entries; off (default): run() writes the
    // decompressed inner archive as one file named after the archive without its last
    // extension (plus ".tar" when that name holds no ".tar" and the content is a tar:
    // x.tgz and x.tar.gz give x.tar, x.txt.gz gives x.txt). Only run() with a
    // destination is concerned; parse() and visiting runs always see the inner entries.
    void setExtractSubArchives(bool on);
    // On: the written files get the archive file's download origin
    // (the "user.xdg.origin.url" extended attribute) when it has one. Entry modes and
    // times are always written as the archive records them; owners never.
    void setPropagateMetadata(bool on);
    // Not owned; called on the thread of parse() and run().
    void setDelegate(ExtractorDelegate* delegate);
    // Same as parser().setPassword().
    void setPassword(const QString& password);
    // Limits run() to the entries of the given indexes, each written under the given
    // path relative to the destination instead of its own name; the same rules hold as
    // for every entry (its own name must be acceptable, links are not written through,
    // taken names are renamed). Empty (the default): every entry under its own name.
    void setSelection(QHash<qint32, QString> places);

    // The parser of this extractor (for entry streams during a run).
    ArchiveParser& parser();

    // Same as parser().parse(). run() does not need it: call it only for the list.
    int parse();
    // Same as parser().entries().
    const QList<EntryDictionary>& entries() const;
    // Hands the list over to the caller, leaving entries() empty.
    QList<EntryDictionary> takeEntries();

    // One forward pass over every entry, in archive order. For each entry: stop check,
    // shouldExtractEntry(), then (with a destination) the write, with progress calls.
    // Returns 0, or readerror::Cancelled when the delegate stopped it,
    // readerror::FileSkipped when it finished but refused or failed to write entries,
    // readerror::InvalidPassword for a missing or wrong password, or the error number of
    // the read failure that ended it.
    int run();

    // Entries written and refused by the last run().
    int writtenCount() const;
    int refusedCount() const;
    // Whether a write of the last run() was refused because the disk was full.
    bool diskFull() const;

private:
    SimpleExtractor();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
