#include "Kelvra/engine/DirectSources.h"

#include "Platform/Core/CopyFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Identity = platform::FileIdentity;

// Whether a tree holds only what a staging copy keeps whole: folders, regular files, links
// and FIFOs. Types come from the listings; a file is examined only where the file system
// gives no type.
class TreeCheck {
public:
    explicit TreeCheck(std::set<Identity> excluded)
        : excluded_(std::move(excluded)) {}

    bool item(int parent, const char* name, unsigned char type) const {
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            type = IFTODT(info.st_mode);
        }
        switch (type) {
        case DT_REG:
        case DT_LNK:
        case DT_FIFO:
            return true;
        case DT_DIR:
            return folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        default:
            // Sockets and device nodes: staging leaves them out, a tool would not.
            return false;
        }
    }

private:
    // Takes `fd`, an open folder.
    bool folder(int fd) const {
        if (fd < 0)
            return false;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || excluded_.contains({info.st_dev, info.st_ino})) {
            ::close(fd);
            return false;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        if (!dir) {
            ::close(fd);
            return false;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            const bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
            if (!dots && !item(::dirfd(dir.get()), name, entry->d_type))
                return false;
            errno = 0;
        }
        return errno == 0;
    }

    std::set<Identity> excluded_;
};

// Whether a line of a tool's list file reads back as `path`.
bool isPlainLine(const QByteArray& path, const QByteArray& name) {
    return !path.contains('\n') && !path.contains('\r') && uchar(name.front()) > ' ' &&
           uchar(name.back()) > ' ';
}

} // namespace

void SourceSurvey::noteType(unsigned char listingType) {
    if (listingType == DT_SOCK || listingType == DT_CHR || listingType == DT_BLK)
        uncopyable_ = true;
}

void SourceSurvey::noteMode(mode_t mode) {
    noteType(IFTODT(mode));
}

bool SourceSurvey::holds(const QString& folder) const {
    std::unique_ptr<char, void (*)(void*)> real(::realpath(QFile::encodeName(folder).constData(), nullptr),
                                                std::free);
    if (!real)
        return false;
    // Every folder on the way down to it is a real folder: no link can lead around one.
    QByteArray path(real.get());
    for (;;) {
        struct stat info {};
        if (::stat(path.constData(), &info) == 0 && folders_.contains({info.st_dev, info.st_ino}))
            return true;
        const qsizetype slash = path.lastIndexOf('/');
        if (path == "/" || slash < 0)
            return false;
        path.truncate(slash == 0 ? 1 : slash);
    }
}

std::optional<std::vector<SourceFolder>> directSources(const QList<QUrl>& sources,
                                                       const QStringList& excludedFolders,
                                                       DirectSourceLimits limits,
                                                       const SourceSurvey* survey) {
    if (sources.isEmpty())
        return std::nullopt;
    const bool surveyed = survey && survey->isFinished();
    if (surveyed && (survey->hasUncopyable() ||
                     std::any_of(excludedFolders.cbegin(), excludedFolders.cend(),
                                 [survey](const QString& folder) { return survey->holds(folder); })))
        return std::nullopt;
    const TreeCheck check(surveyed ? std::set<Identity>() : platform::fileIdentities(excludedFolders));
    std::map<QByteArray, std::vector<QByteArray>> byFolder;
    std::set<QByteArray> taken;
    for (const QUrl& source : sources) {
        const QString given = source.toLocalFile();
        const QString path = given.startsWith(u'/') ? given : QDir::currentPath() + u'/' + given;
        // A path the file system may read otherwise than its text ("a/../b" through a link).
        if (given.isEmpty() || QDir::cleanPath(path) != path)
            return std::nullopt;
        const QByteArray bytes = QFile::encodeName(path);
        const qsizetype slash = bytes.lastIndexOf('/');
        const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
        const QByteArray name = bytes.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == ".." || !taken.insert(name).second)
            return std::nullopt;
        if (limits.textLines && !isPlainLine(bytes, name))
            return std::nullopt;
        if (surveyed) {
            // The survey saw this source and all below it; it still has to be there.
            struct stat info {};
            if (::lstat(bytes.constData(), &info) != 0)
                return std::nullopt;
        } else {
            const int parent = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0)
                return std::nullopt;
            const bool direct = check.item(parent, name.constData(), DT_UNKNOWN);
            ::close(parent);
            if (!direct)
                return std::nullopt;
        }
        byFolder[folder].push_back(name);
    }
    if (limits.oneFolder && byFolder.size() > 1)
        return std::nullopt;
    std::vector<SourceFolder> result;
    for (auto& [folder, names] : byFolder) {
        std::sort(names.begin(), names.end());
        result.push_back({folder, std::move(names)});
    }
    return result;
}
