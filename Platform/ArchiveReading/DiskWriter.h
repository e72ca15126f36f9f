#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

struct archive;

namespace platform::reading {

class Pass;

// Every file, folder and link an extraction makes is written here, and only here. A
// target must lie inside the (canonicalised) destination: names that are absolute or
// hold ".." are refused, as is any write whose way passes a symbolic link; nothing that
// exists is replaced, except a file in a destination this writer made itself when
// overwriting is allowed. libarchive's own checks (secure symlinks, no "..", no
// overwrite) stand behind ours. The process's current folder is never used.
class DiskWriter {
public:
    struct Hooks {
        std::function<void(qint64 entryDone, qint64 entrySize)> progress;
        std::function<bool()> shouldStop;
        std::function<QString(const EntryDictionary&, const QString&)> linkTarget;
        // Where the entry named by a hard link's target was written ("" for nowhere).
        std::function<QString(const QString& name)> hardLinkPath;
    };

    explicit DiskWriter(const QString& destination);
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // Makes the destination when it is missing and canonicalises it. 0 or an error.
    int prepare();
    bool madeDestination() const { return madeDestination_; }
    QString destination() const { return root_; }

    void setOverwrite(bool on) { overwrite_ = on; }
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Extended attributes copied to every file written (name -> value).
    void setAttributes(QHash<QByteArray, QByteArray> attributes) { attributes_ = std::move(attributes); }

    // The absolute target of an entry name or a caller's path (relative to the
    // destination, or absolute inside it); "" when it would leave the destination.
    QString resolve(const QString& path) const;

    // Writes the pass's current entry as `target` (from resolve()). Returns 0,
    // readerror::FileSkipped for a refused target, readerror::FileExists for a taken
    // one, readerror::Cancelled when stopped, or the failure's number.
    int write(const EntryDictionary& entry, const QString& target, Pass& pass, bool createFolders);

    // Sets the modes and times of the folders written, which wait until their content
    // is in; the destructor does it too.
    int close();

    // `target` when nothing is there (by lstat: a dangling link counts as taken), else
    // the first free "name (n).ext" beside it.
    static QString freeName(const QString& target);

private:
    int checkWay(const QString& target, bool createFolders);
    int writeData(const EntryDictionary& entry, const QString& target, Pass& pass);
    int writeHeader(const EntryDictionary& entry, const QString& target, Pass& pass);
    QString readLinkTarget(Pass& pass);
    int clearTaken(const EntryDictionary& entry, const QString& target);
    void copyAttributes(const QString& target) const;

    QString requested_;
    QString root_;
    archive* disk_ = nullptr;
    bool madeDestination_ = false;
    bool overwrite_ = false;
    Hooks hooks_;
    QHash<QByteArray, QByteArray> attributes_;
    QByteArray buffer_;
    QSet<QString> knownFolders_; // checked or made by this writer: real folders, no links
};

} // namespace platform::reading
