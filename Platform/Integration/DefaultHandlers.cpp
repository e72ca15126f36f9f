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

QString environmentFolder(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the base-directory rules and are ignored.
    return value.startsWith(QLatin1Char('/')) ? value : fallback;
}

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

QStringList currentDesktops() {
    QStringList desktops;
    for (const QString& name :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(name.toLower());
    return desktops;
}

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

bool isWritableDesktopId(const QString& id) {
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : id)
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('=') || c.unicode() < 0x20)
            return false;
    return true;
}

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

qsizetype KeyFileLines::find(const QByteArray& group, const QByteArray& key, qsizetype* groupEnd) const {
    *groupEnd = -1;
    bool inGroup = false;
    int occurrences = 0;
    qsizetype found = -1;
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
        if (occurrences == 1 && !trimmed.isEmpty())
            *groupEnd = i + 1;
        if (trimmed.startsWith('#'))
            continue;
        const qsizetype equals = trimmed.indexOf('=');
        if (found < 0 && equals > 0 && trimmed.left(equals).trimmed() == key)
            found = i;
    }
    return found;
}

QByteArray KeyFileLines::value(const QByteArray& group, const QByteArray& key) const {
    qsizetype groupEnd = -1;
    const qsizetype line = find(group, key, &groupEnd);
    if (line < 0)
        return {};
    const QByteArray trimmed = lines_[line].trimmed();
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

void KeyFileLines::setValues(const QByteArray& group, const QByteArray& key, const QStringList& values) {
    const QByteArray line = key + '=' + values.join(QLatin1Char(';')).toUtf8() + ';';
    qsizetype groupEnd = -1;
    const qsizetype found = find(group, key, &groupEnd);
    if (found >= 0) {
        lines_[found] = line;
        return;
    }
    if (groupEnd >= 0) {
        lines_.insert(groupEnd, line);
        return;
    }
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
        lines_.append(QByteArray());
    lines_.append('[' + group + ']');
    lines_.append(line);
    endsWithNewline_ = true;
}

QStringList mimeAppsListFiles() {
    const QStringList desktops = currentDesktops();
    QStringList files;
    auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : desktops)
            files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    };
    addFolder(configHome());
    for (const QString& folder : configDirs())
        addFolder(folder);
    addFolder(dataHome() + QStringLiteral("/applications"));
    for (const QString& folder : dataDirs())
        addFolder(folder + QStringLiteral("/applications"));
    return files;
}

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
    for (const QString& path : mimeAppsListFiles()) {
        if (!QFileInfo(path).isFile())
            continue;
        const KeyFileLines file = readKeyFile(path);
        for (const QString& name : names)
            for (const QString& id : file.values(defaultApplicationsGroup, name.toUtf8()))
                if (!desktopFilePath(id).isEmpty())
                    return id;
    }
    return {};
}

bool setDefaultApplication(const QString& contentType, const QString& desktopId) {
    const QString type = canonicalContentType(contentType);
    if (!isWritableTypeName(type) || !isWritableDesktopId(desktopId))
        return false;
    const QString path = configHome() + QStringLiteral("/mimeapps.list");
    KeyFileLines file = readKeyFile(path);
    QStringList handlers = file.values(defaultApplicationsGroup, type.toUtf8());
    handlers.removeAll(desktopId);
    handlers.prepend(desktopId);
    file.setValues(defaultApplicationsGroup, type.toUtf8(), handlers);
    QDir().mkpath(configHome());
    QSaveFile out(path);
    const QByteArray bytes = file.toBytes();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    return defaultApplication(type) == desktopId;
}

} // namespace platform
