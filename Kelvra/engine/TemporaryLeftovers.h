#pragma once

#include <QString>
#include <QStringList>

// Removes what earlier runs left of Kelvra's own temporary folders: the
// readers' private folders (unwrapped tars, decrypted preview copies) in the temporary
// folder and in `readerCacheFolders`, the creation staging folders in the temporary
// folder, and the creation output folders in the cache's temporary folder. Only folders
// with those prefixes, only this user's, never through a symbolic link, and never one
// whose owner still holds its lock (a live reader or creation of any instance). Returns
// the folders removed.
QStringList removeTemporaryLeftovers(const QStringList& readerCacheFolders = {});

// The folder in the user's home where the browse pages' readers make their private folders.
QString readerCacheFolder();
