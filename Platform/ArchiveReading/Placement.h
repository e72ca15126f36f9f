#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace platform::reading {

class DiskWriter;

// The most names one search for a free name tries before it gives up.
constexpr int freeNameTries = 10000;

// `path` when `taken` says it is free, else the first free "name (n).ext" beside it (a
// leading full stop starts a hidden name, not an extension), trying n from `*next` (from
// 1 when not given) and leaving there the n after the one taken, so that many entries of
// one name each find theirs in one step. "" when the path holds a NUL (no file can be
// named by it), when `stop` asks for it, or after freeNameTries names all taken.
QString firstFreeName(const QString& path, const std::function<bool(const QString&)>& taken,
                      int* next = nullptr, const std::function<bool()>& stop = {});

// Where a whole-archive run puts each entry. With renaming on, every top-level name the
// run meets is given a free name once (a folder "docs" already in the destination makes
// the archive's docs go to "docs (1)", with everything below it), and a file that an
// earlier entry of the same run already wrote gets a free name beside it.
class Placement {
public:
    Placement(const DiskWriter& writer, bool rename)
        : writer_(writer)
        , rename_(rename) {}

    // The target of `name` ("" when it would leave the destination, or no free name was
    // found for its top-level name). Whether it is free shows when it is written: the
    // writer never replaces anything.
    QString targetFor(const QString& name);
    // With renaming on, the first free name beside a target the writer found taken
    // ("" with renaming off, or when none was found: the entry is refused).
    QString renamed(const QString& target);
    // Records that the file entry `name` was written as `target`.
    void recordWritten(const QString& name, const QString& target);
    // Where this run wrote the file entry `name`, for hard links to it: its usual target
    // unless it was renamed. Whether the file there is one this run wrote (a file already
    // in the destination is never a link's source) the writer checks by its inode.
    QString writtenPath(const QString& name);

private:
    QString mapTop(const QString& target, bool claim);
    QString usualTarget(const QString& name);

    const DiskWriter& writer_;
    bool rename_;
    QHash<QString, QString> tops_; // top-level name in the archive -> name given to it
    QHash<QString, int> nextFree_; // taken target -> the number its next free name tries first
    // Files written under another name than their usual target: name -> target. Only
    // these are kept, so a run of many files holds no name per file.
    QHash<QString, QString> renamedFiles_;
};

} // namespace platform::reading
