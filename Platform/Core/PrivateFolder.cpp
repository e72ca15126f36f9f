#include "Platform/Core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

bool isPrivateFolder(const QString& path) {
    struct stat info {};
    // lstat: a link named like the folder is not the folder, whatever it points at.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo parent(QFileInfo(path).absolutePath());
    if (!parent.exists() && !QDir().mkpath(parent.filePath()))
        return false;
    const QByteArray raw = QFile::encodeName(path);
    if (::mkdir(raw.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(raw.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(raw.constData(), 0700) != 0)
        return false;
    return isPrivateFolder(path);
}

QString makePrivateTemporaryFolder(const QString& parent, const QString& prefix, bool privateParent) {
    if (privateParent ? !makePrivateFolder(parent) : !QFileInfo(parent).isDir())
        return {};
    QByteArray pattern = QFile::encodeName(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    // mkdtemp makes the folder 0700 under a name no one else can have taken first.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

namespace {

int openFolder(const QString& folder) {
    // No link is followed, and the descriptor stays out of the tools this process starts.
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

FolderLock::FolderLock(const QString& folder) {
    const int fd = openFolder(folder);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {

// Never freed: the locks go when the process ends, whatever the order of static teardown.
std::mutex& heldMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<FolderLock>& heldLocks() {
    static auto* locks = new std::vector<FolderLock>;
    return *locks;
}

} // namespace

bool FolderLock::holdUntilExit(const QString& folder) {
    FolderLock lock(folder);
    if (!lock.isHeld())
        return false;
    keepUntilExit(std::move(lock));
    return true;
}

void FolderLock::keepUntilExit(FolderLock lock) {
    if (!lock.isHeld())
        return;
    std::lock_guard guard(heldMutex());
    heldLocks().push_back(std::move(lock));
}

bool FolderLock::isInUse(const QString& folder) {
    const int fd = openFolder(folder);
    if (fd < 0)
        return false;
    // A lock on a second description of the folder conflicts even within this process.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace platform
