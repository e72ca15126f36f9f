#pragma once

#include <QString>
#include <QStringList>

// Removes what earlier runs left of Kelvra's own temporary folders: the
// readers' private folders (unwrapped tars, decrypted preview copies) in the temporary
// folder and in `readerCacheFolders`, the creation staging folders in the temporary
// folder, the creation output folders in the cache's temporary folder, and those made
// next to a destination that a LeftoverNote names, and the part files of extractions that
// their notes name (reading/PartFiles.h). Only folders and files with those prefixes, only
// this user's, never through a symbolic link, and never one whose owner still holds its
// lock (a live reader, creation or extraction of any instance). Returns what was removed.
QStringList removeTemporaryLeftovers(const QStringList& readerCacheFolders = {});

// Names a temporary folder made outside the places the sweep looks (next to a
// destination on another file system) in a note where it looks, for as long as the object
// lives; after a crash the note leads the next start's sweep to the folder. The folder's
// owner holds its lock before the note is made and removes the folder before the note.
class LeftoverNote {
public:
    explicit LeftoverNote(const QString& folder);
    ~LeftoverNote();
    LeftoverNote(const LeftoverNote&) = delete;
    LeftoverNote& operator=(const LeftoverNote&) = delete;

private:
    QString note_;
};

// The folder in the user's cache ($XDG_CACHE_HOME) where the browse pages' readers make
// their private folders.
QString readerCacheFolder();
