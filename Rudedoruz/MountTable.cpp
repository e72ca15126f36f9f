/*
 * Reads the mount table afresh on each query and picks entries from it. read() passes each line to
 * parse() and drops those it rejects, keeping the order of the table; at() and ofDevice() depend
 * on that order, one taking the last match and the other the first.
 */
#include "Rudedoruz/MountTable.h"

#include "Rudedoruz/DeviceRoot.h"

#include <QDir>
#include <QFile>

namespace rdz {

namespace {

// The table writes blanks, tabs, newlines and backslashes as three octal digits.
QString unescaped(const QString& field) {
    // Works on bytes because an escape stands for one byte of UTF-8 text: "\040" becomes a blank.
    // Three octal digits can reach 511, so codes above 255 are left as written.
    QByteArray out;
    const QByteArray bytes = field.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        const int code = bytes[i] == '\\' && i + 3 < bytes.size() ? bytes.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok && code < 256) {
            out += char(code);
            i += 3;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

} // namespace

std::optional<MountEntry> MountTable::parse(const QString& line) {
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A varying number of optional fields may stand before the lone dash, so it is searched for
    // from index 6, the earliest place it can have. The type and the source follow it.
    const qsizetype separator = fields.indexOf(QStringLiteral("-"), 6);
    if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
        return std::nullopt;
    const QStringList device = fields[2].split(QLatin1Char(':'));
    bool majorOk = false, minorOk = false;
    MountEntry entry;
    entry.major = device.value(0).toInt(&majorOk);
    entry.minor = device.value(1).toInt(&minorOk);
    if (device.size() != 2 || !majorOk || !minorOk)
        return std::nullopt;
    entry.root = unescaped(fields[3]);
    entry.mountPoint = unescaped(fields[4]);
    entry.fileSystemType = unescaped(fields[separator + 1]);
    entry.source = unescaped(fields[separator + 2]);
    return entry;
}

QList<MountEntry> MountTable::read() {
    QFile file(DeviceRoot::resolve(QStringLiteral("/proc/self/mountinfo")));
    QList<MountEntry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const auto entry = parse(QString::fromUtf8(line)))
            entries << *entry;
    return entries;
}

std::optional<MountEntry> MountTable::at(const QString& mountPoint) {
    // The table has no trailing slashes, so "/mnt/usb/" has to become "/mnt/usb" to match.
    const QString wanted = QDir::cleanPath(mountPoint);
    std::optional<MountEntry> found;
    for (const MountEntry& entry : read())
        if (entry.mountPoint == wanted)
            found = entry;
    return found;
}

std::optional<MountEntry> MountTable::ofDevice(int major, int minor) {
    // Requiring the root "/" leaves out bind mounts that show just a subfolder of the device's
    // file system.
    for (const MountEntry& entry : read())
        if (entry.major == major && entry.minor == minor && entry.root == QLatin1String("/"))
            return entry;
    return std::nullopt;
}

} // namespace rdz
