#pragma once

#include "Platform/Core/PrivateFolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A private folder in the user's temporary folder holding a copy of one creation's
// sources under their own names, so a tool can archive that one folder. Two sources with
// one name become "Name" and "Name 2". The folder and its contents belong to the object
// and go with it, on every path.
class StagingDirectory {
public:
    // Copies `sources` in order; folders in `excludedFolders` are left out of the copy
    // (the creation's own temporary folder, when it lies inside a source). Throws
    // platform::PosixError with the failing source's path; the folder is gone then.
    explicit StagingDirectory(const QList<QUrl>& sources, const QStringList& excludedFolders = {});
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    const QUrl& url() const { return url_; }
    // The start of every staging folder's name in the temporary folder.
    static constexpr const char* folderPrefix = "VuduzoruzerIviv-";
    QString path() const { return url_.toLocalFile(); }

    // The first free name for `fileName` in `folder`: "Report.pdf", then "Report 2.pdf",
    // "Report 3.pdf"; only the last extension is split off ("archive.tar 2.gz").
    static QString freeName(const QString& folder, const QString& fileName);

private:
    void copySources(const QList<QUrl>& sources, const QStringList& excludedFolders);

    QUrl url_;
    // Held while the folder lives, so no other instance's start-up sweep takes it.
    platform::FolderLock lock_;
};
