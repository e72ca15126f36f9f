#include "Kelvra/engine/ZipWriter.h"

#include <QFile>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Item {
    std::string relativePath; // as the file system spells it (bytes)
    struct stat info;
    bool isEmptyFolder = false;
};

std::vector<std::string> sortedChildren(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Depth first, names sorted, so equal trees give equal archives.
void list(const std::string& root, const std::string& relative, std::vector<Item>& items) {
    for (const std::string& name : sortedChildren(relative.empty() ? root : root + "/" + relative)) {
        Item item{relative.empty() ? name : relative + "/" + name, {}, false};
        if (::lstat((root + "/" + item.relativePath).c_str(), &item.info) != 0)
            continue;
        const mode_t type = item.info.st_mode & S_IFMT;
        if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
            continue;
        const size_t index = items.size();
        items.push_back(item);
        if (type == S_IFDIR) {
            list(root, item.relativePath, items);
            items[index].isEmptyFolder = items.size() == index + 1;
        }
    }
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPtr = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

bool configure(archive* a, const ZipWriter::Settings& settings) {
    const std::string level = "zip:compression-level=" + std::to_string(settings.deflateLevel);
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
              archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
              archive_write_set_options(a, level.c_str()) == ARCHIVE_OK &&
              archive_write_set_options(a, "zip:hdrcharset=UTF-8") == ARCHIVE_OK;
    if (ok && settings.password && !settings.password->isEmpty()) {
        const char* method = settings.useAES ? "zip:encryption=aes256" : "zip:encryption=traditional";
        ok = archive_write_set_options(a, method) == ARCHIVE_OK &&
             archive_write_set_passphrase(a, settings.password->toUtf8().constData()) == ARCHIVE_OK;
    }
    return ok;
}

void describe(archive_entry* entry, const Item& item) {
    archive_entry_update_pathname_utf8(entry, item.relativePath.c_str());
    archive_entry_set_mode(entry, item.info.st_mode);
    archive_entry_set_uid(entry, item.info.st_uid);
    archive_entry_set_gid(entry, item.info.st_gid);
    archive_entry_set_mtime(entry, item.info.st_mtim.tv_sec, item.info.st_mtim.tv_nsec);
    archive_entry_set_size(entry, S_ISREG(item.info.st_mode) ? item.info.st_size : 0);
}

bool writeData(archive* a, const std::string& path, la_int64_t expected) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(1 << 18);
    la_int64_t total = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        // A short or failed data write is the writer's only sign of trouble here: its
        // close can still report success.
        if (archive_write_data(a, buffer.data(), size_t(got)) != got)
            break;
        total += got;
    }
    ::close(fd);
    return got == 0 && total == expected;
}

bool writeLinkTarget(archive_entry* entry, const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return false;
    target.resize(size_t(length));
    // The writer stores the target text as given; its UTF-8 form alone would be dropped.
    archive_entry_copy_symlink(entry, target.c_str());
    return true;
}

bool writeItem(archive* a, archive_entry* entry, const std::string& root, const Item& item) {
    const std::string path = root + "/" + item.relativePath;
    archive_entry_clear(entry);
    describe(entry, item);
    if (S_ISLNK(item.info.st_mode) && !writeLinkTarget(entry, path))
        return false;
    if (archive_write_header(a, entry) != ARCHIVE_OK)
        return false;
    if (S_ISREG(item.info.st_mode) && !writeData(a, path, item.info.st_size))
        return false;
    return archive_write_finish_entry(a) == ARCHIVE_OK;
}

} // namespace

bool ZipWriter::write(const QString& folder, const QString& outputPath, const Settings& settings,
                      const Progress& progress) {
    const std::string root = QFile::encodeName(folder).toStdString();
    std::vector<Item> items;
    list(root, {}, items);
    ArchivePtr a(archive_write_new(), archive_write_free);
    EntryPtr entry(archive_entry_new(), archive_entry_free);
    if (!a || !entry || !configure(a.get(), settings) ||
        archive_write_open_filename(a.get(), QFile::encodeName(outputPath).constData()) != ARCHIVE_OK)
        return false;
    const int total = int(items.size());
    for (int done = 0; done < total; ++done) {
        const Item& item = items[size_t(done)];
        const bool needsEntry = !S_ISDIR(item.info.st_mode) || item.isEmptyFolder;
        if (needsEntry && !writeItem(a.get(), entry.get(), root, item))
            return false;
        if (progress)
            progress(done + 1, total);
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}
