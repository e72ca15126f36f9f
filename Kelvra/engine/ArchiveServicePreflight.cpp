// The application-bundle preflight of ArchiveService: an application is archived only
// when all of it can be read, so no archive ever holds a half-copied program.

#include "Kelvra/engine/ArchiveService.h"

#include "Kelvra/engine/ArchiveError.h"
#include "Platform/Core/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Paths stay the bytes the file system gave: decoded and encoded again, a name that is
// not UTF-8 would turn into another name that does not exist.
using Path = QByteArray;

QString display(const Path& path) {
    return QFile::decodeName(path);
}

bool hasAppExtension(const Path& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    return dot > slash && path.mid(dot + 1).compare("app", Qt::CaseInsensitive) == 0;
}

Path standardized(const Path& path) {
    return QFile::encodeName(QDir::cleanPath(QFileInfo(display(path)).absoluteFilePath()));
}

std::optional<struct stat> linkStatus(const Path& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

struct Child {
    Path name;
    unsigned char type; // as the listing gives it: DT_UNKNOWN where the file system gives none
};

// The names in a folder with their types, or none when it cannot be listed; with
// `foldersOnly`, only those that may be folders. The folder and every type go to `survey`;
// so does a listing that fails on the way.
std::optional<std::vector<Child>> listFolder(const Path& folder, SourceSurvey& survey,
                                             bool foldersOnly = false) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    struct stat info {};
    if (::fstat(::dirfd(dir.get()), &info) == 0)
        survey.noteFolder(info.st_dev, info.st_ino);
    else
        survey.noteUnseen();
    std::vector<Child> children;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        survey.noteType(entry->d_type);
        if (!foldersOnly || entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
            children.push_back({Path(name), entry->d_type});
        errno = 0;
    }
    if (errno != 0)
        survey.noteUnseen();
    return children;
}

// Reads a whole regular file. Opened without waiting, so a FIFO in its place cannot
// block the creation.
std::optional<QByteArray> readRegularFile(const Path& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat info {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && file.open(fd, QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            bytes.reset();
    }
    file.close();
    ::close(fd);
    return bytes;
}

// The non-empty "CFBundleExecutable" of an Info.plist (XML or binary), if any.
std::optional<QString> bundleExecutable(const QByteArray& infoPlist) {
    plist_t root = nullptr;
    plist_from_memory(infoPlist.constData(), uint32_t(infoPlist.size()), &root);
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT || plist_dict_get_size(root) == 0)
        return std::nullopt;
    plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    const QString name = value ? QString::fromUtf8(value) : QString();
    free(value);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

ArchiveService::AccessChecks ArchiveService::systemAccessChecks() {
    AccessChecks checks;
    checks.isReadable = [](const Path& path) { return ::access(path.constData(), R_OK) == 0; };
    checks.canReadFirstByte = [](const Path& path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        char byte;
        const ssize_t got = ::read(fd, &byte, 1);
        const bool readable = got >= 0 || errno == EAGAIN;
        ::close(fd);
        return readable;
    };
    return checks;
}

void ArchiveService::preflight(const QList<QUrl>& sources, SourceSurvey* survey) const {
    Examined examined;
    for (const QUrl& source : sources) {
        const Path path = QFile::encodeName(source.toLocalFile());
        if (!hasAppExtension(path)) {
            checkFolder(path, examined);
        } else if (examined.bundles.insert(standardized(path)).second) {
            checkApplicationBundle(path, examined);
        } else if (const std::optional<struct stat> info = linkStatus(path)) {
            examined.survey.noteMode(info->st_mode);
        } else {
            examined.survey.noteUnseen();
        }
    }
    examined.survey.finish();
    if (survey)
        *survey = std::move(examined.survey);
}

void ArchiveService::checkFolder(const Path& folder, Examined& examined) const {
    const std::optional<struct stat> info = linkStatus(folder);
    if (!info)
        throw platform::PosixError(errno, display(folder));
    examined.survey.noteMode(info->st_mode);
    if (!S_ISDIR(info->st_mode))
        return;
    // Only folders matter here, and the listing tells them apart: a tree of many files is
    // walked without examining each file.
    const std::optional<std::vector<Child>> children = listFolder(folder, examined.survey, true);
    if (!children)
        throw platform::PosixError(errno, display(folder));
    for (const Child& child : *children) {
        const Path item = folder + '/' + child.name;
        const std::optional<struct stat> itemInfo = linkStatus(item);
        if (!itemInfo)
            throw platform::PosixError(errno, display(item));
        examined.survey.noteMode(itemInfo->st_mode);
        if (!S_ISDIR(itemInfo->st_mode))
            continue;
        // An application is examined as a whole, once, and not walked as a folder.
        if (!hasAppExtension(item))
            checkFolder(item, examined);
        else if (examined.bundles.insert(standardized(item)).second)
            checkApplicationBundle(item, examined);
        else
            examined.survey.noteFolder(itemInfo->st_dev, itemInfo->st_ino);
    }
}

void ArchiveService::checkApplicationBundle(const Path& bundle, Examined& examined) const {
    const std::optional<struct stat> info = linkStatus(bundle);
    // A bundle is a folder named *.app; a file or a link by that name is not one.
    if (!info || !S_ISDIR(info->st_mode) || !checks_.isReadable(bundle))
        throw ArchiveError::applicationUnreadable(display(bundle));
    const Path infoPlistPath = bundle + "/Contents/Info.plist";
    const std::optional<QByteArray> infoPlist = readRegularFile(infoPlistPath);
    if (!infoPlist)
        throw ArchiveError::applicationUnreadable(display(infoPlistPath));
    const std::optional<QString> executable = bundleExecutable(*infoPlist);
    if (!executable)
        throw ArchiveError::applicationUnreadable(display(infoPlistPath));
    probeRead(bundle + "/Contents/MacOS/" + executable->toUtf8());
    checkBundleContents(bundle, examined.survey);
}

void ArchiveService::checkBundleContents(const Path& folder, SourceSurvey& survey) const {
    const std::optional<std::vector<Child>> children = listFolder(folder, survey);
    if (!children)
        throw ArchiveError::applicationUnreadable(display(folder));
    for (const Child& child : *children) {
        const Path item = folder + '/' + child.name;
        const std::optional<struct stat> info = linkStatus(item);
        if (!info)
            throw ArchiveError::applicationUnreadable(display(item));
        // A link inside a bundle is archived as a link: where it points does not matter.
        survey.noteMode(info->st_mode);
        if (S_ISLNK(info->st_mode))
            continue;
        if (!checks_.isReadable(item))
            throw ArchiveError::applicationUnreadable(display(item));
        if (S_ISREG(info->st_mode))
            probeRead(item);
        else if (S_ISDIR(info->st_mode))
            checkBundleContents(item, survey);
    }
}

void ArchiveService::probeRead(const Path& file) const {
    if (!checks_.canReadFirstByte(file))
        throw ArchiveError::applicationUnreadable(display(file));
}
