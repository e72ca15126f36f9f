/*
 * Examines files and folders on disk and turns the findings into the names, types and sizes the
 * list shows. normalizedSourceUrl() comes first: the trailing slash it puts on a directory is what
 * sourceTypeText() goes by, without touching the disk again. Sizes come in two steps:
 * measureItem() makes one lstat call and walkFolderSize() does the slow walk, so a caller can put
 * the walk on another thread; measureSource() does both. No function here keeps state between
 * calls.
 */
#include "Kelvra/window/CompressSources.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Rudedoruz/Int64Ext.h"

#include <QCoreApplication>
#include <QFile>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

bool isHiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Stops at one character so the root stays "/"; "/a/b//" becomes "/a/b".
QString pathWithoutTrailingSlash(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

} // namespace

QUrl normalizedSourceUrl(const QUrl& url) {
    if (!url.isLocalFile() || hasDirectoryPath(url))
        return url;
    // A link to a folder stays a link: it is archived as a link, not as the folder.
    struct stat info {};
    if (::lstat(QFile::encodeName(url.toLocalFile()).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return url;
    QUrl folder = url;
    folder.setPath(url.path() + u'/');
    return folder;
}

bool hasDirectoryPath(const QUrl& url) {
    return url.path().endsWith(u'/');
}

QString sourceFileName(const QUrl& url) {
    const QString path = pathWithoutTrailingSlash(url.path());
    // A path without a slash gives -1 from lastIndexOf, and the + 1 makes that 0, so the whole
    // path is the name.
    return path == u"/" ? path : path.sliced(path.lastIndexOf(u'/') + 1);
}

QString sourceTypeText(const QUrl& url) {
    if (hasDirectoryPath(url))
        return texts::folder;
    const QString extension = pathExtension(url.path());
    return extension.isEmpty() ? texts::file.text() : extension.toUpper();
}

QString sourceBaseName(const QUrl& url) {
    const QString name = sourceFileName(url);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

SourceSize measureItem(const QUrl& url) {
    struct stat info {};
    const QString path = url.toLocalFile();
    // toLocalFile() is empty for a URL that is not local, so such a source ends up unreadable,
    // like one whose lstat fails.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return {true, true, 0};
    return {true, false, static_cast<qint64>(info.st_size)};
}

SourceSize measureSource(const QUrl& url) {
    SourceSize size = measureItem(url);
    if (size.isDirectory)
        size.bytes = walkFolderSize(url.toLocalFile());
    return size;
}

qint64 walkFolderSize(const QString& folderPath) {
    std::error_code error;
    fs::recursive_directory_iterator walk(nativePath(folderPath),
                                          fs::directory_options::skip_permission_denied, error);
    qint64 total = 0;
    // An error in opening or advancing ends the walk, and the sum so far is returned. The folder
    // itself is not tested for a hidden name, only what lies below it.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        if (isHiddenName(entry.path())) {
            // Skipping the entry alone would still let the walk go down into a hidden folder.
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        // The entry's own status: a link to a folder or a file adds nothing and is never entered.
        if (entry.symlink_status(statusError).type() == fs::file_type::regular && !statusError) {
            const std::uintmax_t size = entry.file_size(statusError);
            total += statusError ? 0 : static_cast<qint64>(size);
        }
    }
    return total;
}

QString sourceSizeText(const SourceSize& size) {
    if (!size.readable)
        return QStringLiteral("--");
    if (size.isDirectory && size.bytes <= 0)
        return QCoreApplication::translate(texts::translationContext, "Folder", "Empty folder size");
    return rdz::Int64Ext::format2ByteCountString(size.bytes);
}

qint64 totalSourceBytes(const QList<SourceSize>& sizes) {
    qint64 total = 0;
    for (const SourceSize& size : sizes)
        total += size.readable ? size.bytes : 0;
    return total;
}
