#pragma once

#include <QString>

// Folders that hold what only this user may see or reach: decrypted copies, staged
// sources, the instance channel's socket. Mode 0700, owned by this user, never reached
// through a symbolic link.
namespace platform {

// Makes `path` (its parents as needed) or takes the one there, and makes sure it is this
// user's own folder with mode 0700. False when it is a link, not a folder, someone else's,
// or its mode cannot be set; the caller must not use it then.
bool makePrivateFolder(const QString& path);

// True when `path` is, as it stands, a folder of this user that no one else may enter
// (no link, owner this user, no group or other bits).
bool isPrivateFolder(const QString& path);

// A new, uniquely named private folder "PARENT/PREFIXxxxxxx" (mkdtemp), its parent made
// private first when `privateParent` is set. Empty on failure.
QString makePrivateTemporaryFolder(const QString& parent, const QString& prefix, bool privateParent = false);

} // namespace platform

namespace platform {

// Marks a folder as in use for as long as the object lives: an exclusive flock on the
// folder itself, which the system lets go of when the process ends, however it ends. On
// the folder rather than on a file in it, so nothing is added to what a tool archives
// from it. A sweep of leftovers takes a folder only when no one holds this lock.
class FolderLock {
public:
    FolderLock() = default;
    // Takes the lock of `folder` (making its lock file); not held when that fails.
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool isHeld() const { return fd_ >= 0; }

    // True when someone holds the lock of `folder` now, in this process or another.
    static bool isInUse(const QString& folder);

    // For folders whose files outlive the object that made them (files a drop target may
    // still be copying, preview copies open in another program): the lock is held until
    // the process ends. Takes the lock of `folder`; false when it cannot be taken.
    static bool holdUntilExit(const QString& folder);
    // Keeps a lock already taken; an unheld one is dropped.
    static void keepUntilExit(FolderLock lock);

private:
    int fd_ = -1;
};

} // namespace platform
