#pragma once

#include <QString>
#include <QStringList>

// Removes what an earlier run that crashed left of Kelvra's own temporary folders: the
// readers' private folders (unwrapped tars, decrypted preview copies) in the temporary
// folder and in `readerCacheFolders`, the creation staging folders in the temporary
// folder, and the creation output folders in the cache's temporary folder. Only folders
// with those prefixes, only this user's, never through a symbolic link. Meant for the
// start of the one instance that stays running: a live reader or creation of another
// instance would lose its folder. Returns the folders removed.
QStringList removeTemporaryLeftovers(const QStringList& readerCacheFolders = {});
