/*
 * Deletes a path depth first, since rmdir takes only empty folders, and carries on past failures
 * to remove as much as it can.
 */
#include "Platform/Core/RemoveItem.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The names are collected and the directory closed before any recursion, so deep trees do not pile
// up open descriptors.
std::vector<std::string> childNames(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

bool removeTree(const std::string& path) {
    struct stat info {};
    // An item that is already gone counts as removed.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    // Listing a folder and unlinking its children need the owner's read, write and search bits.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), info.st_mode | S_IRWXU);
    bool removed = true;
    // The call stands before && so that an earlier failure does not skip the remaining siblings.
    for (const std::string& name : childNames(path))
        removed = removeTree(path + "/" + name) && removed;
    return ::rmdir(path.c_str()) == 0 && removed;
}

} // namespace

bool removeItem(const QString& path) {
    if (path.isEmpty())
        return false;
    return removeTree(QFile::encodeName(path).toStdString());
}

} // namespace platform
