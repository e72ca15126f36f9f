#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

namespace platform {
class ExtractorDelegate;
}

namespace platform::reading {

// Lists a compressed tar (a .tar.gz, .tar.xz, .tar.zst...) while its stream is decoded,
// and writes the decoded tar to a file in the same pass, for the reads that come later
// to seek in: the listing costs the decoding and no more, and the tar is never read
// back for it.
//
// The file may only take so much of its disk: past the limit (from the free space, less
// a reserve) or on a write failure it is given up and removed, and the listing goes on
// from the stream; later reads then decode the archive itself. The disk never fills.
class UnwrapListing {
public:
    enum class Outcome {
        Kept,      // listed; the inner tar is whole at the inner path
        Streamed,  // listed; the inner tar was given up (limit or write failure)
        NotListed, // the content is no tar: it is whole at the inner path, unlisted
    };

    // `innerPath` must not exist yet; it is made with the owner's rights only.
    UnwrapListing(const QString& archivePath, const QString& innerPath);

    // Not owned: asked whether to stop, and told the parse progress (bytes of the
    // archive read, its size).
    void setDelegate(ExtractorDelegate* delegate) { delegate_ = delegate; }

    // The one pass: 0, or the error number that ended it (the inner file is then
    // removed).
    int run();
    Outcome outcome() const { return outcome_; }
    QList<EntryDictionary> takeEntries();

    // The most bytes an inner tar may take; negative (the default): the free space of
    // its file system less a reserve, measured when a pass starts.
    static void setDiskLimit(qint64 bytes);
    static qint64 limitFor(const QString& folder);

private:
    struct Copy;
    int list(Copy& copy);
    void report(qint64 done, qint64 total);

    QString archivePath_;
    QString innerPath_;
    ExtractorDelegate* delegate_ = nullptr;
    Outcome outcome_ = Outcome::Kept;
    QList<EntryDictionary> entries_;
    qint64 reported_ = -1;
};

} // namespace platform::reading
