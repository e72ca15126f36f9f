/*
 * Decides which commands a selection gets and finds the application that they are named after.
 * allCommands builds the full list, makeMenu filters it by the selection, and offers looks an
 * action up in that filtered menu, so showing and checking follow the same rules. The application
 * is located purely by its position relative to the extension folder, and its name and icon come
 * from its desktop entry when that can be read.
 */
#include "OrdaneFinderSync/FinderSync.h"

#include "OrdaneFinderSync/DesktopEntry.h"
#include "Platform/Core/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const char* const menuTitleKey = QT_TRANSLATE_NOOP("FinderSync", "Finder Menu Title");
const char* const extractToKey = QT_TRANSLATE_NOOP("FinderSync", "Use “%@” to Extract To...");
const char* const extractHereKey = QT_TRANSLATE_NOOP("FinderSync", "Use “%@” to Extract Here");
const char* const compressKey = QT_TRANSLATE_NOOP("FinderSync", "Use “%@” to Compress");

// Asks the dynamic loader which file holds this very function, which gives the library's folder
// wherever it is installed. An empty result leaves the extension path empty, and the application
// then counts as not found.
QString loadedLibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&loadedLibraryFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// Resolves symbolic links and dot segments. A path that does not exist has no canonical form and
// gives nullopt.
std::optional<QByteArray> canonicalPath(const QByteArray& path) {
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    // realpath allocates the buffer itself when given a null one, so the text is copied before the
    // buffer is freed.
    QByteArray result(resolved);
    ::free(resolved);
    return result;
}

} // namespace

// A given path takes precedence over the library's own folder. The extensions are written in lower
// case and without a dot, the form in which isSupportedArchive looks them up.
FinderSync::FinderSync(const QString& extensionPath)
    : extensionPath_(QDir::cleanPath(extensionPath.isEmpty() ? loadedLibraryFolder() : extensionPath))
    , supportedArchiveExtensions_{
          QStringLiteral("7z"),   QStringLiteral("ar"),  QStringLiteral("bz2"),  QStringLiteral("cab"),
          QStringLiteral("cpio"), QStringLiteral("gz"),  QStringLiteral("gzip"), QStringLiteral("iso"),
          QStringLiteral("jar"),  QStringLiteral("lha"), QStringLiteral("lzh"),  QStringLiteral("lz"),
          QStringLiteral("lzma"), QStringLiteral("rar"), QStringLiteral("tar"),  QStringLiteral("tbz"),
          QStringLiteral("tbz2"), QStringLiteral("tgz"), QStringLiteral("txz"),  QStringLiteral("war"),
          QStringLiteral("xz"),   QStringLiteral("zip"), QStringLiteral("zipx")} {}

std::optional<FinderMenu> FinderSync::makeMenu(int kind) const {
    if (kind != contextualMenuForItems || selectedItemURLs_.isEmpty() || selectionHoldsContainingApp())
        return std::nullopt;
    const FinderMenu commands = allCommands();
    FinderMenu menu{commands.title, {}};
    const bool oneArchive = selectedItemURLs_.size() == 1 && isSupportedArchive(selectedItemURLs_.first());
    // Keeps either the extractions or compress, never both. For a.zip alone `oneArchive` is true,
    // so the two actions other than compress stay; for a.zip and b.zip together it is false and
    // only compress stays.
    for (const FinderMenuItem& item : commands.items)
        if ((item.action != QLatin1String("compress")) == oneArchive)
            menu.items.append(item);
    return menu;
}

FinderMenu FinderSync::allCommands() const {
    // Name and icon are looked up once here and shared by the items, since each lookup may read
    // the desktop entry from disk.
    const QString name = containingAppName();
    const QString icon = containingAppIcon();
    auto item = [&](const QString& action, const char* key) {
        return FinderMenuItem{action, localizedString(key).replace(QLatin1String("%@"), name), icon};
    };
    return {localizedString(menuTitleKey),
            {item(QStringLiteral("extract-to"), extractToKey), item(QStringLiteral("extract-here"), extractHereKey),
             item(QStringLiteral("compress"), compressKey)}};
}

bool FinderSync::offers(int kind, const QString& action) const {
    const std::optional<FinderMenu> menu = makeMenu(kind);
    if (!menu)
        return false;
    return std::any_of(menu->items.begin(), menu->items.end(),
                       [&](const FinderMenuItem& item) { return item.action == action; });
}

bool FinderSync::isSupportedArchive(const QByteArray& path) const {
    struct stat st {};
    // stat follows links, so a link to an archive counts as one, while a folder named x.zip does
    // not.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    // Only the last extension counts: backup.tar.gz is a "gz".
    const QByteArray fileName = path.mid(path.lastIndexOf('/') + 1);
    // Searching the file name alone keeps a dot in a folder name from counting: /a.zip/readme has
    // no extension. A name such as .zip does count as "zip".
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0)
        return false;
    return supportedArchiveExtensions_.contains(QString::fromUtf8(fileName.mid(dot + 1)).toLower());
}

QString FinderSync::installRoot() const {
    // Without this check an empty path would climb from "/" and name the file system's root as the
    // install root.
    if (extensionPath_.isEmpty())
        return {};
    // <root>/lib/kelvra/PlugIns/OrdaneFinderSync.appex
    return QDir::cleanPath(extensionPath_ + QStringLiteral("/../../../.."));
}

QUrl FinderSync::containingAppURL() const {
    const QString root = installRoot();
    if (root.isEmpty())
        return {};
    const QFileInfo program(root + QStringLiteral("/bin/kelvra"));
    if (!program.isFile() || !program.isExecutable())
        return {};
    return QUrl::fromLocalFile(program.filePath());
}

QString FinderSync::desktopEntryPath() const {
    return installRoot() + QStringLiteral("/share/applications/") + platform::bundle::desktopFileName();
}

// Falls back in order: the fixed name when no program is found, then the desktop entry's name,
// then the program's file name. The result is never empty, so titles always have something to put
// in place of %@.
QString FinderSync::containingAppName() const {
    const QUrl app = containingAppURL();
    if (app.isEmpty())
        return QStringLiteral("Pextor");
    if (const auto entry = findersync::readDesktopEntry(desktopEntryPath()); entry && !entry->name.isEmpty())
        return entry->name;
    const QString fileName = QFileInfo(app.toLocalFile()).completeBaseName();
    return fileName.isEmpty() ? QStringLiteral("Pextor") : fileName;
}

QString FinderSync::containingAppIcon() const {
    if (containingAppURL().isEmpty())
        return {};
    const auto entry = findersync::readDesktopEntry(desktopEntryPath());
    return entry ? entry->icon : QString();
}

QString FinderSync::containingAppIdentifier() const {
    const auto entry = findersync::readDesktopEntry(desktopEntryPath());
    return entry ? entry->identifier : QString();
}

QString FinderSync::localizedString(const char* key) {
    return QCoreApplication::translate("FinderSync", key);
}

bool FinderSync::isContainingApp(const QByteArray& path) const {
    const QUrl app = containingAppURL();
    if (app.isEmpty())
        return false;
    // Both sides are resolved before comparing, so the application is recognised through a link as
    // well. If either cannot be resolved, the answer is no.
    const auto item = canonicalPath(path);
    const auto program = canonicalPath(QFile::encodeName(app.toLocalFile()));
    return item && program && *item == *program;
}

bool FinderSync::selectionHoldsContainingApp() const {
    // One match is enough, and makeMenu then drops the menu for the whole selection, not just for
    // that item.
    for (const QByteArray& path : selectedItemURLs_)
        if (isContainingApp(path))
            return true;
    return false;
}
