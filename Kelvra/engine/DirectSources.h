#pragma once

#include "Platform/Core/CopyFile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

// Sources a tool can archive where they lie, with no staging folder in between: grouped by
// the folder that holds them. Paths and names are the bytes the disk spells.
struct SourceFolder {
    QByteArray folder;             // the folder holding the sources, an absolute path
    std::vector<QByteArray> names; // the sources' names in it, sorted
};

// What a tool cannot take in a list of names.
struct DirectSourceLimits {
    // The tool reads one list of names relative to one folder (bsdtar: its last -T wins).
    bool oneFolder = false;
    // The tool reads its list as lines of UTF-8 text and trims the blanks at their ends
    // (7zz), so a path must be valid UTF-8 with no line break and no blank at either end.
    bool textLines = false;
};

// What one walk of the sources saw that decides whether a tool may read them where they lie:
// the creation's preflight walks every source anyway, and with its survey the tools' check
// need not walk them again.
class SourceSurvey {
public:
    // An item of the sources, by its type as a listing gives it (DT_*) or as a status
    // gives it (S_IF*): sockets and device nodes are what staging leaves out.
    void noteType(unsigned char listingType);
    void noteMode(mode_t mode);
    // A folder of the sources, the sources themselves included.
    void noteFolder(dev_t device, ino_t inode) { folders_.insert({device, inode}); }
    // Something the walk could not see to its end (a listing that failed on the way).
    void noteUnseen() { uncopyable_ = true; }
    // Set once every source has been walked: an unfinished survey decides nothing.
    void finish() { finished_ = true; }

    bool isFinished() const { return finished_; }
    bool hasUncopyable() const { return uncopyable_; }
    // Whether `folder`, resolved to where it really lies, is one of the folders seen or lies
    // inside one, whether it existed during the walk or was made since. A folder that does
    // not exist is in none.
    bool holds(const QString& folder) const;

private:
    std::set<platform::FileIdentity> folders_;
    bool uncopyable_ = false;
    bool finished_ = false;
};

// The sources grouped by their folders when an archive of them as they lie holds exactly what
// an archive of a staging folder would: every top-level name is different (a clash would have
// staging add a counter), every source can be examined, and no source holds what staging leaves
// out or cannot copy: a folder of `excludedFolders` (by identity, wherever it lies), a socket or
// a device node, a folder that cannot be read. None when staging is needed, or when `sources`
// is empty. The walk reads each folder's listing once and examines no file. Given a finished
// `survey` of these sources, nothing is walked: the survey answers for the trees.
std::optional<std::vector<SourceFolder>> directSources(const QList<QUrl>& sources,
                                                       const QStringList& excludedFolders,
                                                       DirectSourceLimits limits = {},
                                                       const SourceSurvey* survey = nullptr);
