#pragma once

#include <QHash>
#include <QString>

namespace platform::reading {

class DiskWriter;

// Where a whole-archive run puts each entry. With renaming on, every top-level name the
// run meets is given a free name once (a folder "docs" already in the destination makes
// the archive's docs go to "docs (1)", with everything below it), and a file that an
// earlier entry of the same run already wrote gets a free name beside it.
class Placement {
public:
    Placement(const DiskWriter& writer, bool rename)
        : writer_(writer)
        , rename_(rename) {}

    // The target of `name` ("" when it would leave the destination). Whether it is free
    // shows when it is written: the writer never replaces anything.
    QString targetFor(const QString& name);
    // With renaming on, the first free name beside a target the writer found taken
    // ("" with renaming off: the entry is refused).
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
