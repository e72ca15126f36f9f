/*
 * Lists a folder's entry names through the POSIX directory calls and sorts them by byte value, not
 * by locale.
 */
#include "Kelvra/engine/FolderNames.h"

#include <algorithm>
#include <dirent.h>
#include <memory>

std::optional<std::vector<std::string>> sortedChildNames(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // An empty folder gives an empty list, not nullopt.
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
