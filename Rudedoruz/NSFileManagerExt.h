#pragma once

#include <QString>

namespace rdz {

// Questions about paths that never follow symbolic links.
struct NSFileManagerExt {
    // True only for a real folder: a link to a folder, a missing path or a socket give false.
    static bool isDirectory(const QString& at);

    // A file's size (a link's own size), or the sum of everything that is not a folder
    // below a folder, hidden items included; 0 when the path cannot be examined.
    static qint64 fileSize(const QString& path);
};

} // namespace rdz
