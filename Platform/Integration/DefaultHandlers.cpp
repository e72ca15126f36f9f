/*
 * Finds and sets the application for a content type by reading key files located through the XDG
 * environment variables. A lookup turns the type into its canonical name and aliases, walks the
 * list files from highest to lowest precedence and takes the first desktop id whose desktop file
 * exists. When that finds no default, added associations and the MIME caches are searched, with
 * removals carried from folder to folder. Setting a default edits one user file through
 * KeyFileLines, then repeats the lookup to see whether the choice took effect. The environment and
 * the lists are read anew on each call.
 */
#include "Platform/Integration/DefaultHandlers.h"

#include "Platform/Integration/ContentTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

namespace platform {

namespace {

const QByteArray defaultApplicationsGroup = QByteArrayLiteral("Default Applications");

bool isGroupLine(const QByteArray& trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

// An unset, empty or relative value gives the fallback.
QString environmentFolder(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the base-directory rules and are ignored.
    return value.startsWith(QLatin1Char('/')) ? value : fallback;
}

// Relative entries are dropped one by one, and the fallback counts only when none is left:
// "share:/opt/share" gives just "/opt/share".
QStringList environmentFolders(const char* variable, const QStringList& fallback) {
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (folder.startsWith(QLatin1Char('/')))
            folders.append(folder);
    return folders.isEmpty() ? fallback : folders;
}

QString configHome() {
    return environmentFolder("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}
QString dataHome() {
    return environmentFolder("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}
QStringList configDirs() {
    return environmentFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}
QStringList dataDirs() {
    return environmentFolders("XDG_DATA_DIRS",
                              {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

// Lowered because the names become file-name prefixes: "KDE" leads to "kde-mimeapps.list". The
// order of the variable is kept, as it is also the order of precedence.
QStringList currentDesktops() {
    QStringList desktops;
    for (const QString& name :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(name.toLower());
    return desktops;
}

// A missing file reads as one without lines, so lookups find nothing in it and a first default can
// be added to it.
KeyFileLines readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return KeyFileLines::fromBytes({});
    return KeyFileLines::fromBytes(file.readAll());
}

// A type name goes into a key of the file: it must be one, and nothing that would change
// the file's structure.
bool isWritableTypeName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String("application/octet-stream") ||
        !name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name)
        if (c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char(';') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QLatin1Char('#') || c.unicode() < 0x20)
            return false;
    return true;
}

// Also the gate for reading: desktopFilePath appends the id to a folder, and refusing "/" keeps
// the result directly inside that folder.
bool isWritableDesktopId(const QString& id) {
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : id)
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('=') || c.unicode() < 0x20)
            return false;
    return true;
}

// The canonical name comes first, so within one file its entries win over those of an alias. A
// name unknown to the database stands alone, and the catch-all gives an empty list, which ends a
// lookup without a result.
QStringList namesOfType(const QString& contentType) {
    QStringList names;
    const QString canonical = canonicalContentType(contentType);
    if (canonical.isEmpty())
        return names;
    names.append(canonical);
    const QMimeType type = QMimeDatabase().mimeTypeForName(canonical);
    if (type.isValid())
        for (const QString& alias : type.aliases())
            if (!names.contains(alias))
                names.append(alias);
    return names;
}

} // namespace

KeyFileLines KeyFileLines::fromBytes(const QByteArray& bytes) {
    KeyFileLines file;
    if (bytes.isEmpty())
        return file;
    file.lines_ = bytes.split('\n');
    file.endsWithNewline_ = bytes.endsWith('\n');
    // Splitting "a\n" gives "a" and an empty part; the empty part is dropped and the flag
    // remembers the newline, so toBytes gives back the same bytes.
    if (file.endsWithNewline_)
        file.lines_.removeLast();
    return file;
}

QByteArray KeyFileLines::toBytes() const {
    QByteArray bytes = lines_.join('\n');
    if (!lines_.isEmpty() && endsWithNewline_)
        bytes += '\n';
    return bytes;
}

// One pass serves both reading and inserting. With the lines "[A]", "x=1", "" and "[B]", a search
// in A for "x" finds index 1 and sets groupEnd to 2, so a new key lands before the blank line that
// separates the groups. Keys in a repeated group are found too, but do not move groupEnd.
QList<qsizetype> KeyFileLines::find(const QByteArray& group, const QByteArray& key, qsizetype* groupEnd) const {
    *groupEnd = -1;
    bool inGroup = false;
    int occurrences = 0;
    QList<qsizetype> found;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QByteArray trimmed = lines_[i].trimmed();
        if (isGroupLine(trimmed)) {
            inGroup = trimmed.mid(1, trimmed.size() - 2) == group;
            // A group that appears twice is read as one; additions go to its first part.
            if (inGroup && ++occurrences == 1)
                *groupEnd = i + 1;
            continue;
        }
        if (!inGroup)
            continue;
        // Comments count as content here, so an added key goes below a comment that closes the
        // group.
        if (occurrences == 1 && !trimmed.isEmpty())
            *groupEnd = i + 1;
        if (trimmed.startsWith('#'))
            continue;
        // The key must match in full and a line starting with "=" has none, so a search for "Name"
        // passes over a translated "Name[de]".
        const qsizetype equals = trimmed.indexOf('=');
        if (equals > 0 && trimmed.left(equals).trimmed() == key)
            found.append(i);
    }
    return found;
}

QByteArray KeyFileLines::value(const QByteArray& group, const QByteArray& key) const {
    qsizetype groupEnd = -1;
    const QList<qsizetype> lines = find(group, key, &groupEnd);
    if (lines.isEmpty())
        return {};
    // GLib's reader keeps the last of a key given twice.
    const QByteArray trimmed = lines_[lines.last()].trimmed();
    // Cut at the first "=", so later ones stay part of the value.
    return trimmed.mid(trimmed.indexOf('=') + 1).trimmed();
}

QStringList KeyFileLines::values(const QByteArray& group, const QByteArray& key) const {
    QStringList result;
    for (const QByteArray& part : value(group, key).split(';')) {
        const QByteArray item = part.trimmed();
        if (!item.isEmpty())
            result.append(QString::fromUtf8(item));
    }
    return result;
}

// The list is written with a closing ";", which values() drops again as an empty part. Replacing
// keeps the number of lines, so the found indexes stay valid throughout the loop.
void KeyFileLines::setValues(const QByteArray& group, const QByteArray& key, const QStringList& values) {
    const QByteArray line = key + '=' + values.join(QLatin1Char(';')).toUtf8() + ';';
    qsizetype groupEnd = -1;
    const QList<qsizetype> found = find(group, key, &groupEnd);
    // Every copy of the key, so whichever copy a reader takes gives the new value.
    for (const qsizetype index : found)
        lines_[index] = line;
    if (!found.isEmpty())
        return;
    if (groupEnd >= 0) {
        lines_.insert(groupEnd, line);
        return;
    }
    // A blank line sets the new group apart, unless the file is empty or already ends with one.
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
        lines_.append(QByteArray());
    lines_.append('[' + group + ']');
    lines_.append(line);
    endsWithNewline_ = true;
}

namespace {

// The folders that hold mimeapps.list files, in precedence order; the applications folders
// hold a mimeinfo.cache of their entries' types too.
struct MimeAppsFolder {
    QString path;
    bool holdsApplications = false;
};

// The user's config folder comes first, then the system config folders, the user's applications
// and the system's applications. Both lookups depend on this order, as the first match wins.
QList<MimeAppsFolder> mimeAppsFolders() {
    QList<MimeAppsFolder> folders{{configHome()}};
    for (const QString& folder : configDirs())
        folders.append({folder});
    folders.append({dataHome() + QStringLiteral("/applications"), true});
    for (const QString& folder : dataDirs())
        folders.append({folder + QStringLiteral("/applications"), true});
    return folders;
}

// Within a folder, the files of the current desktops come before the general one.
QStringList listFilesOf(const QString& folder) {
    QStringList files;
    for (const QString& desktop : currentDesktops())
        files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
    files.append(folder + QStringLiteral("/mimeapps.list"));
    return files;
}

// Collects ids name by name, so those under the canonical name precede those under aliases.
// Duplicates are kept, since callers stop at the first usable id.
QStringList idsIn(const QString& path, const QByteArray& group, const QStringList& names) {
    QStringList ids;
    if (!QFileInfo(path).isFile())
        return ids;
    const KeyFileLines file = readKeyFile(path);
    for (const QString& name : names)
        ids += file.values(group, name.toUtf8());
    return ids;
}

// The first installed application among the folder's associations of the type that no
// earlier "Removed Associations" took away; this folder's removals join `removed`.
QString associatedIn(const MimeAppsFolder& folder, const QStringList& names, QStringList* removed) {
    QStringList candidates;
    QStringList removedHere;
    for (const QString& list : listFilesOf(folder.path)) {
        candidates += idsIn(list, "Added Associations", names);
        removedHere += idsIn(list, "Removed Associations", names);
    }
    // Reads `removed` at the moment of the call, so the order of the steps below matters. The
    // folder's added associations are held only against removals from earlier folders. Its own
    // removals join before the cache is searched, so an id removed here is skipped in this
    // folder's cache and in all later folders.
    auto firstInstalled = [&](const QStringList& ids) {
        for (const QString& id : ids)
            if (!removed->contains(id) && !desktopFilePath(id).isEmpty())
                return id;
        return QString();
    };
    QString found = firstInstalled(candidates);
    *removed += removedHere;
    if (found.isEmpty() && folder.holdsApplications)
        found = firstInstalled(idsIn(folder.path + QStringLiteral("/mimeinfo.cache"), "MIME Cache", names));
    return found;
}

} // namespace

QStringList mimeAppsListFiles() {
    QStringList files;
    for (const MimeAppsFolder& folder : mimeAppsFolders())
        files += listFilesOf(folder.path);
    return files;
}

// The user's data folder is searched before the system's, so a user's copy of a desktop file hides
// an installed one of the same id.
QString desktopFilePath(const QString& desktopId) {
    if (!isWritableDesktopId(desktopId))
        return {};
    QStringList folders{dataHome()};
    folders += dataDirs();
    for (const QString& folder : folders) {
        const QString path = folder + QStringLiteral("/applications/") + desktopId;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString applicationName(const QString& desktopId) {
    const QString path = desktopFilePath(desktopId);
    if (path.isEmpty())
        return {};
    return QString::fromUtf8(readKeyFile(path).value("Desktop Entry", "Name"));
}

QString defaultApplication(const QString& contentType) {
    const QStringList names = namesOfType(contentType);
    if (names.isEmpty())
        return {};
    // An id without a desktop file is passed over, so an uninstalled application does not block
    // the next choice in the same list or in a later file.
    for (const QString& path : mimeAppsListFiles())
        for (const QString& id : idsIn(path, defaultApplicationsGroup, names))
            if (!desktopFilePath(id).isEmpty())
                return id;
    return {};
}

QString openingApplication(const QString& contentType) {
    if (const QString chosen = defaultApplication(contentType); !chosen.isEmpty())
        return chosen;
    const QStringList names = namesOfType(contentType);
    // Shared by all the folders of the walk: a removal in the user's list also hides the
    // application in a system cache reached later.
    QStringList removed;
    for (const MimeAppsFolder& folder : mimeAppsFolders())
        if (const QString id = associatedIn(folder, names, &removed); !id.isEmpty())
            return id;
    return {};
}

// A false result does not mean that nothing was written: the last check runs after the file is
// replaced, and also fails when the application is not installed.
bool setDefaultApplication(const QString& contentType, const QString& desktopId) {
    const QString type = canonicalContentType(contentType);
    if (!isWritableTypeName(type) || !isWritableDesktopId(desktopId))
        return false;
    const QString path = configHome() + QStringLiteral("/mimeapps.list");
    KeyFileLines file = readKeyFile(path);
    QStringList handlers = file.values(defaultApplicationsGroup, type.toUtf8());
    // The former handlers stay behind the new one as fallbacks: choosing "b.desktop" in
    // "a.desktop;b.desktop;" writes "b.desktop;a.desktop;".
    handlers.removeAll(desktopId);
    handlers.prepend(desktopId);
    file.setValues(defaultApplicationsGroup, type.toUtf8(), handlers);
    QDir().mkpath(configHome());
    QSaveFile out(path);
    const QByteArray bytes = file.toBytes();
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed open
    // or write leaves the old list as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    return defaultApplication(type) == desktopId;
}

} // namespace platform
