#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// Where a file system has no unnamed files, a file being extracted lies under a hidden part
// name beside its target until it is whole. A kill leaves it there, where no one would look
// for it: so each run that makes such files keeps a note of the folders they lie in, in the
// cache's temporary folder, locked for as long as the run lives, and a later start removes
// the part files of every run whose note no one holds any more.
namespace platform::reading {

// Every part name starts so; the mark of the run's note and a random tail follow.
inline constexpr const char* partFilePrefix = ".kelvra-part-";
// The start of the notes' names in the cache's temporary folder.
inline constexpr const char* partNotePrefix = "parts-";

class PartFileNote {
public:
    // `destination`: the run's folder, named first in the note. Nothing is written yet.
    explicit PartFileNote(const QString& destination);
    // The note goes: by then the run's part files have taken their names or gone.
    ~PartFileNote();
    PartFileNote(const PartFileNote&) = delete;
    PartFileNote& operator=(const PartFileNote&) = delete;

    // Names `folder` in the note, before the first part file is made there.
    void add(const QString& folder);
    // The start of this run's part names: the prefix and the note's mark.
    const QByteArray& namePrefix() const { return namePrefix_; }

private:
    void open();

    QString destination_;
    QString path_;
    int fd_ = -1;
    QByteArray namePrefix_;
    QSet<QString> folders_;
};

// Removes the part files that runs now gone left in the folders their notes name, and those
// notes; a note whose destination is not there now (a disk taken away) stays for a later
// start. Returns the files removed.
QStringList removeLeftoverPartFiles();

} // namespace platform::reading
