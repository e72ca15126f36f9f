/*
 * Answers whether a path is a real folder and how many bytes lie at or below it. Both questions go
 * through lstat, so a symbolic link is examined as itself. fileSize settles anything but a folder
 * alone and hands folders to walk, which keeps a stack of pending paths.
 */
#include "Rudedoruz/NSFileManagerExt.h"

#include <QFile>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rdz {

namespace {

// Visits every entry below `folder` without recursion (deep trees cannot exhaust the
// stack) and without following links; items that cannot be examined are left out.
qint64 walk(const std::string& folder) {
    qint64 total = 0;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        // The path is taken out before pop_back destroys its element; the pushes below may also
        // reallocate the vector.
        const std::string path = std::move(pending.back());
        pending.pop_back();
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            total += st.st_size;
            continue;
        }
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // With these two entries the walk would revisit the same folder and climb to its
            // parent.
            if (name != "." && name != "..")
                pending.push_back(path + "/" + name);
        }
        ::closedir(dir);
    }
    return total;
}

} // namespace

bool NSFileManagerExt::isDirectory(const QString& at) {
    struct stat st;
    return ::lstat(QFile::encodeName(at).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 NSFileManagerExt::fileSize(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size;
    return walk(native.toStdString());
}

} // namespace rdz
