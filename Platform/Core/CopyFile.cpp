/*
 * Recreates a file tree item by item with system calls. copyItem turns the excluded folders into
 * device and inode pairs and starts a TreeCopy, whose copy method examines each item with lstat
 * and passes it on by type. Folders call copy again for their entries, so the recursion goes as
 * deep as the tree. Contents are written first; owner, mode and times follow. A failure without a
 * fallback throws through fail, which ends the whole recursion and removes nothing.
 */
#include "Platform/Core/CopyFile.h"

#include "Platform/Core/PosixError.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using Identity = FileIdentity;

QString display(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Reads errno, so it must be called straight after the system call that failed.
[[noreturn]] void fail(const std::string& path) {
    throw PosixError(errno, display(path));
}

// Closes its descriptor on every way out, including when fail throws. It must not be copied, since
// both objects would close the same number.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

class TreeCopy {
public:
    TreeCopy(std::set<Identity> excluded, FileData fileData)
        : excluded_(std::move(excluded))
        , fileData_(fileData) {}
    void copy(const std::string& source, const std::string& destination);

private:
    void copyFolder(const std::string& source, const std::string& destination, const struct stat& info);
    void copyRegular(const std::string& source, const std::string& destination);
    bool linkRegular(const std::string& source, const std::string& destination);
    void copyLink(const std::string& source, const std::string& destination, const struct stat& info);
    void makeFifo(const std::string& source, const std::string& destination, const struct stat& info);
    void applyAttributes(const std::string& destination, const struct stat& info, bool isLink);

    std::set<Identity> excluded_;
    FileData fileData_;
};

void TreeCopy::copy(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        fail(source);
    if (S_ISDIR(info.st_mode)) {
        // The test uses the lstat result, so a symbolic link that points to an excluded folder is
        // still copied as a link.
        if (!excluded_.contains({info.st_dev, info.st_ino}))
            copyFolder(source, destination, info);
    } else if (S_ISREG(info.st_mode)) {
        if (!linkRegular(source, destination))
            copyRegular(source, destination);
    } else if (S_ISLNK(info.st_mode)) {
        copyLink(source, destination, info);
    } else if (S_ISFIFO(info.st_mode)) {
        makeFifo(source, destination, info);
    }
    // Sockets and device nodes carry no data a copy could keep.
}

void TreeCopy::copyFolder(const std::string& source, const std::string& destination,
                          const struct stat& info) {
    // Mode 0700 lets this process fill the folder even when the source is read-only, say 0555, and
    // keeps others out until the real mode is applied.
    if (::mkdir(destination.c_str(), 0700) != 0)
        fail(destination);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(source.c_str()), ::closedir);
    if (!dir)
        fail(source);
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call because the recursive copy may leave a value behind, such as EPERM
    // from an ignored chown.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            copy(source + "/" + name, destination + "/" + name);
        errno = 0;
    }
    if (errno != 0)
        fail(source);
    // The folder's own mode and times go on last: writing its contents changed them.
    applyAttributes(destination, info, false);
}

// With null offsets the kernel advances both descriptors' own positions, so each call resumes
// where the last one stopped. After a failure some data may already be written, which is why the
// caller rewinds and truncates before trying another way.
bool copyRange(int from, int to) {
    for (;;) {
        const ssize_t done = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (done == 0)
            return true;
        if (done < 0)
            return false;
    }
}

bool copyByReading(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return got == 0;
        // write may take less than it is given: if 65536 bytes were read and 40000 written, the
        // next round sends the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, size_t(got - written));
            if (put < 0)
                return false;
            written += put;
        }
    }
}

bool TreeCopy::linkRegular(const std::string& source, const std::string& destination) {
    if (fileData_ != FileData::linkWherePossible)
        return false;
    // linkat without AT_SYMLINK_FOLLOW links the item itself, never what a link names.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), 0) == 0)
        return true;
    // Another volume, a file system without links, a file the kernel's link protection
    // keeps from us, too many links: a copy serves instead. Anything else is a real failure.
    if (errno == EXDEV || errno == EPERM || errno == EACCES || errno == EMLINK || errno == ENOTSUP ||
        errno == EOPNOTSUPP)
        return false;
    fail(destination);
}

void TreeCopy::copyRegular(const std::string& source, const std::string& destination) {
    // O_NONBLOCK: should the item have turned into a FIFO since it was examined, opening
    // it must not wait for a writer.
    Fd from{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (from.fd < 0 || ::fstat(from.fd, &info) != 0)
        fail(source);
    if (!S_ISREG(info.st_mode))
        return;
    // O_EXCL refuses an existing destination, and 0600 keeps the contents private until the
    // source's mode is set below.
    Fd to{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (to.fd < 0)
        fail(destination);
    if (!copyRange(from.fd, to.fd)) {
        // Some file systems refuse copy_file_range; start over the plain way.
        if (::lseek(from.fd, 0, SEEK_SET) < 0 || ::ftruncate(to.fd, 0) != 0 ||
            ::lseek(to.fd, 0, SEEK_SET) < 0 || !copyByReading(from.fd, to.fd))
            fail(source);
    }
    // Owner comes before mode because a change of owner can clear the set-user-ID and set-group-ID
    // bits. EPERM is accepted, so a process without the right to give files away still gets its
    // copy.
    if (::fchown(to.fd, info.st_uid, info.st_gid) != 0 && errno != EPERM)
        fail(destination);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(to.fd, info.st_mode & 07777) != 0 || ::futimens(to.fd, times) != 0)
        fail(destination);
}

void TreeCopy::copyLink(const std::string& source, const std::string& destination, const struct stat& info) {
    // A reported size of 0 gets a 257-byte buffer, a size of 5 gets 6. readlink adds no
    // terminator, so the string is cut to the returned length.
    std::string target(size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0)
        fail(source);
    target.resize(size_t(length));
    if (::symlink(target.c_str(), destination.c_str()) != 0)
        fail(destination);
    applyAttributes(destination, info, true);
}

void TreeCopy::makeFifo(const std::string&, const std::string& destination, const struct stat& info) {
    if (::mkfifo(destination.c_str(), 0600) != 0)
        fail(destination);
    applyAttributes(destination, info, false);
}

void TreeCopy::applyAttributes(const std::string& destination, const struct stat& info, bool isLink) {
    if (::lchown(destination.c_str(), info.st_uid, info.st_gid) != 0 && errno != EPERM)
        fail(destination);
    // A link's own mode cannot be set on Linux and means nothing there.
    if (!isLink && ::chmod(destination.c_str(), info.st_mode & 07777) != 0)
        fail(destination);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail(destination);
}


} // namespace

// stat follows links, so a folder named through a link is recorded as the folder it leads to.
std::set<FileIdentity> fileIdentities(const QStringList& folders) {
    std::set<FileIdentity> result;
    for (const QString& folder : folders) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            result.insert({info.st_dev, info.st_ino});
    }
    return result;
}

void copyItem(const QString& source, const QString& destination, const QStringList& excludedFolders,
              FileData fileData) {
    TreeCopy(fileIdentities(excludedFolders), fileData)
        .copy(QFile::encodeName(source).toStdString(), QFile::encodeName(destination).toStdString());
}

} // namespace platform
