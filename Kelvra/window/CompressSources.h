#pragma once

// What the compress list knows about one source, judged from its URL and the disk.

#include <QList>
#include <QString>
#include <QUrl>

// The URL under which a source enters the list: an existing directory's path ends with
// "/", so the list tells folders from files by the URL alone. File dialogs and drops on
// this platform never add that slash themselves. A link to a folder gets none: it is a
// source of its own kind, archived as the link.
QUrl normalizedSourceUrl(const QUrl& url);

// True when the URL's path ends with "/".
bool hasDirectoryPath(const QUrl& url);

// The last path component, a trailing "/" ignored: "/a/Photos/" gives "Photos".
QString sourceFileName(const QUrl& url);

// "Folder" for a directory path, else the extension in upper case, else "File".
QString sourceTypeText(const QUrl& url);

// The last component without its last extension: "a.tar.gz" gives "a.tar". A name that
// is all extension (".profile") stays whole, so the archive does not become hidden.
QString sourceBaseName(const QUrl& url);

struct SourceSize {
    bool readable = false; // false: the item could not be examined; it shows "--" and counts 0
    bool isDirectory = false;
    qint64 bytes = 0; // a file's own size, or a folder's walked total
};

// Examines the item itself (a symbolic link is a link, not its target); a folder's
// bytes are the sum of its regular files, hidden ones and link targets left out.
SourceSize measureSource(const QUrl& url);
// The same without the walk: a folder's bytes are left at 0 for the caller to fill.
SourceSize measureItem(const QUrl& url);

// The sum of the regular files below a folder, walked deeply: hidden files and folders
// are skipped, links are not followed, unreadable parts count nothing.
qint64 walkFolderSize(const QString& folderPath);

// The size column's text for a measured source: "--", the byte count, or "Folder" for a
// folder with nothing to count.
QString sourceSizeText(const SourceSize& size);

// The summary's total: every readable source's bytes.
qint64 totalSourceBytes(const QList<SourceSize>& sizes);
