#pragma once

// In place of Launch Services' default openers: which application opens a content type by
// default. The choice lives in the freedesktop "mimeapps.list" files: it is read through
// their whole precedence (the desktop's own file first, the user's before the system's)
// and written into the user's $XDG_CONFIG_HOME/mimeapps.list by a small editor that keeps
// every other byte of the file (comments, other groups, other lists) and replaces the file
// in one step. Applications are named by desktop id ("kelvra.desktop").

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// A key file ("[Group]" lines and "key=value" lines) edited line by line: lines that are
// not changed come out exactly as they went in.
class KeyFileLines {
public:
    static KeyFileLines fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;

    // The ";"-separated list under the key, empty parts dropped; empty when absent.
    QStringList values(const QByteArray& group, const QByteArray& key) const;
    // The raw value text under the key; null when absent. A key given twice in its group
    // reads as its last copy, as GLib reads it.
    QByteArray value(const QByteArray& group, const QByteArray& key) const;
    // Replaces every line of the key, or adds it at the end of its group (the group at the end).
    void setValues(const QByteArray& group, const QByteArray& key, const QStringList& values);

private:
    // The indexes of the key's lines, in file order; `groupEnd` gets the line after the
    // group's last non-blank line (or -1 when there is no such group).
    QList<qsizetype> find(const QByteArray& group, const QByteArray& key, qsizetype* groupEnd) const;

    QList<QByteArray> lines_;
    bool endsWithNewline_ = true;
};

// The mimeapps.list files in precedence order, from the XDG variables of the moment.
QStringList mimeAppsListFiles();
// The installed desktop file of an id (in the applications folders of the data folders);
// empty when not installed.
QString desktopFilePath(const QString& desktopId);
// The "Name" of an installed application; empty when it is not installed.
QString applicationName(const QString& desktopId);

// The desktop id of the default application of the type (aliases count as the type);
// empty when none is installed.
QString defaultApplication(const QString& contentType);
// The desktop id of the application the desktop opens files of the type with: the default
// where one is set, else, folder by folder in the same precedence, the first installed
// application associated with the type ("Added Associations" of the folder's lists, then
// the folder's mimeinfo.cache) that no "Removed Associations" seen so far took away.
// Empty when there is none.
QString openingApplication(const QString& contentType);
// Makes the application the type's default in the user's mimeapps.list. True only when
// reading back through the precedence then gives that application: a desktop's own file
// that names another one, for instance, makes it false. The catch-all type and names that
// are no type are never written.
bool setDefaultApplication(const QString& contentType, const QString& desktopId);

} // namespace platform
