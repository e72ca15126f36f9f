#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::reading {

class Pass;
class PartFileNote;

// Writes all of `data` at `offset` of the open file, through interrupted calls; false on a
// failure (errno tells it).
bool writeAll(int file, const char* data, qint64 size, qint64 offset);

// Every file, folder and link an extraction makes is written here, and only here. A
// target must lie inside the (canonicalised) destination: names that are absolute or
// hold ".." or a NUL byte are refused, as is any write whose way passes a symbolic link;
// each step is checked as the very bytes the system call is given; nothing that
// exists is replaced, except a file in a destination this writer made itself when
// overwriting is allowed. Everything is made relative to an open descriptor of the
// destination, one folder at a time without following links (openat with O_NOFOLLOW,
// mkdirat, files created with O_EXCL), so the checks and the writes see the same
// folders and each folder on the way is looked at once per run, not once per entry. The
// process's current folder is never used. Every file is written without a name (or, where
// the file system has no unnamed files, under a hidden part name beside its target, which a
// note names for a later start to sweep) and takes its name only when whole, so a run
// stopped or killed never leaves a file cut short under its name.
class DiskWriter {
public:
    struct Hooks {
        std::function<void(qint64 entryDone, qint64 entrySize)> progress;
        std::function<bool()> shouldStop;
        std::function<QString(const EntryDictionary&, const QString&)> linkTarget;
        // Where the entry named by a hard link's target was written ("" for nowhere). The
        // link is made only when the file there is one this writer wrote; without this
        // hook (a format that holds no hard links) no link is made and none is prepared for.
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
    // On: a small file's data is read here, in order, and written, given its mode, time
    // and name and closed on a few threads of the writer's own while the next entries are
    // read; its name is still chosen here, and counts as taken for the entries after it
    // from the moment write() returns. A failure found there removes the file and is told
    // by lateFailures() and close(). Off by default.
    void setParallel(bool on);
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

    // Waits for the files still being written, then sets the modes and times of the
    // folders written, which wait until their content is in; the destructor does it too.
    // 0, or the code of the first file that failed after write() had taken it.
    int close();
    // Files that write() took (returned 0 for) but that failed afterwards and were removed.
    // Counted once close() has waited for them.
    int lateFailures() const;
    // Whether a write of this run was refused because the disk (or the user's share of it)
    // is full. Complete once close() has waited for the files still being written.
    bool diskFull() const { return diskFull_; }

    // `target` when nothing is there (by lstat: a dangling link counts as taken) and no
    // file still being written is to take it, else the first free name beside it by
    // firstFreeName() (Placement.h); "" when none was found or the run was asked to stop.
    QString freeName(const QString& target, int* next = nullptr) const;

private:
    struct Folder;
    class FilePool;
    struct PartFile;
    using FolderPtr = std::shared_ptr<const Folder>;
    struct PendingFolder {
        QString path;
        int mode;
        bool hasTime;
        qint64 seconds;
        qint32 nanoseconds;
    };
    int folderFd(const QString& folder, bool createFolders, int* fd, bool* made);
    FolderPtr folderHandle(int fd);
    int walk(int from, const QString& base, QStringView way, bool createFolders, int* fd);
    int replaceTaken(int folder, const QByteArray& leaf, const EntryDictionary& entry);
    int makeFolder(const EntryDictionary& entry, const QString& target, int folder, const QByteArray& leaf);
    int makeLink(const EntryDictionary& entry, int folder, const QByteArray& leaf, Pass& pass);
    int makeHardLink(const EntryDictionary& entry, int folder, const QByteArray& leaf);
    int makeFile(const EntryDictionary& entry, int folder, const QString& target, const QByteArray& leaf,
                 size_t hash, bool free, Pass& pass);
    PartFile openPart(int folder, const QString& target, int mode);
    static int placePart(int folder, const PartFile& part, const QString& target, const QByteArray& leaf,
                         QByteArray* placed, const std::function<bool()>& stop);
    static int endPart(int folder, const PartFile& part, const QString& target, const QByteArray& leaf,
                       int code, const std::function<bool()>& stop, std::atomic<bool>& diskFull);
    int writeData(const EntryDictionary& entry, int file, Pass& pass, QByteArray* held);
    // `code`, noting whether the call that just failed found the disk full.
    int failed(int code);
    void settle();
    static size_t nameHash(const QString& path);
    void claim(size_t target);
    bool isClaimed(size_t target) const;
    bool isTaken(const QString& target) const;
    QString readLinkTarget(Pass& pass);
    void finishFolders();

    QString requested_;
    QString root_;
    int rootFd_ = -1;
    // The folder the last entry went to, kept open: entries come folder by folder. Files
    // still being written on the pool share it, so it closes when the last of them is done.
    QString cachedFolder_;
    int cachedFd_ = -1;
    bool cachedMade_ = false;
    FolderPtr cached_;
    FolderPtr rootHandle_;
    // Set by the pool's threads as well: made before the pool and gone after it.
    std::atomic<bool> diskFull_ = false;
    std::unique_ptr<FilePool> pool_;
    bool madeDestination_ = false;
    bool overwrite_ = false;
    // Files are made without names until the setting or the file system says otherwise;
    // then they get part names, which the note records.
    bool unnamedFiles_ = true;
    std::unique_ptr<PartFileNote> partNote_;
    // The names of the files handed to the pool (their nameHash()), by the batch they went
    // in, until the batch is done (see claim()).
    std::deque<std::pair<quint64, size_t>> claims_;
    Hooks hooks_;
    QHash<QByteArray, QByteArray> attributes_;
    QByteArray buffer_;
    // The bits the process's mask takes from a new file's mode.
    int creationMask_;
    // Folders checked or made by this writer (real folders, no links), by device and
    // inode: a path per folder would grow with the square of a deep path's depth.
    QSet<QPair<quint64, quint64>> knownFolders_;
    // Of those, the ones this writer made itself: what is in them, it put there.
    QSet<QPair<quint64, quint64>> madeFolders_;
    void know(int folderFd, bool made = false);
    bool isKnown(int parent, const QByteArray& leaf) const;
    bool isMade(int folderFd) const;
    // Every name this writer gave, as bits of their hashes in a fixed room (a mebibyte): a
    // name it does not hold was never given; one it may hold perhaps was. A run of many
    // files makes it answer "may" more often, never "no" wrongly.
    struct NameFilter {
        std::vector<quint64> bits; // none until the first name
        // Holds the name (its nameHash()) from now on; whether it may have held it before.
        bool take(size_t hash);
        bool mayHold(size_t hash) const;
    };
    NameFilter names_;
    // Files this writer wrote whole, by inode: the only ones a hard link may share. An
    // inode on the destination's device is one number, the rare others a pair.
    quint64 rootDevice_ = 0;
    QSet<quint64> writtenFiles_;
    QSet<QPair<quint64, quint64>> writtenElsewhere_;
    void recordWritten(int file);
    bool wrote(quint64 device, quint64 inode) const;
    // Folders listed by the archive: their modes and times wait until their content is in.
    std::vector<PendingFolder> pendingFolders_;
};

} // namespace platform::reading
