/*
 * Maps device names as the running system shows them to folders below DeviceRoot and reads
 * properties there. device() turns a path into such a name, parent() climbs from it, and the
 * readers resolve the name again on each call. Nothing is cached, so a device that disappears
 * shows up as missing values in later reads.
 */
#include "Rudedoruz/SysDevice.h"

#include "Rudedoruz/DeviceRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rdz::sysdevice {

namespace {

// sysfs attributes are at most a page long.
constexpr qint64 attributeLimit = 4096;

QString canonicalDevicesFolder() {
    return QFileInfo(DeviceRoot::resolve(QString::fromLatin1(devicesFolder))).canonicalFilePath();
}

QString onDisk(const QString& device) {
    return DeviceRoot::resolve(device);
}

bool isRoot(const QString& device) {
    return device == QLatin1String(devicesFolder);
}

// The root counts as a device even without a uevent file, which gives the climb in parent() a
// certain end.
bool isDeviceFolder(const QString& device) {
    return isRoot(device) || QFileInfo(onDisk(device) + QStringLiteral("/uevent")).isFile();
}

} // namespace

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

std::optional<QString> device(const QString& systemPath) {
    if (!systemPath.startsWith(QLatin1String("/sys/")))
        return std::nullopt;
    const QString top = canonicalDevicesFolder();
    const QFileInfo info(DeviceRoot::resolve(systemPath));
    // The canonical path is empty for a missing path or a dangling link.
    const QString real = info.canonicalFilePath();
    if (top.isEmpty() || real.isEmpty() || !info.isDir())
        return std::nullopt;
    // The added slash keeps a sibling folder such as "devices2" from passing as part of "devices".
    if (real != top && !real.startsWith(top + QLatin1Char('/')))
        return std::nullopt;
    // Swaps the real location for the system name: with top "/r/sys/devices", the folder
    // "/r/sys/devices/a/b" becomes "/sys/devices/a/b".
    const QString name = QString::fromLatin1(devicesFolder) + real.mid(top.size());
    return isDeviceFolder(name) ? std::optional<QString>(name) : std::nullopt;
}

std::optional<QString> parent(const QString& device) {
    if (isRoot(device) || !device.startsWith(QString::fromLatin1(devicesFolder) + QLatin1Char('/')))
        return std::nullopt;
    QString folder = device;
    // Folders without a uevent file are skipped: from ".../x/block/sda" the climb passes over a
    // plain "block" folder and stops at "x". The prefix check above ensures that it meets the root
    // at the latest.
    do {
        folder = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    } while (!isDeviceFolder(folder));
    return folder;
}

std::optional<QString> attribute(const QString& device, const QString& name) {
    if (!isPlainName(name))
        return std::nullopt;
    QFile file(onDisk(device) + QLatin1Char('/') + name);
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(attributeLimit)).trimmed();
}

QMap<QString, QString> uevent(const QString& device) {
    QMap<QString, QString> values;
    const QString text = attribute(device, QStringLiteral("uevent")).value_or(QString());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without a key are dropped. The first "=" splits the line, so "A=b=c" stores "b=c"
        // under "A".
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

std::optional<QString> subsystem(const QString& device) {
    const QFileInfo link(onDisk(device) + QStringLiteral("/subsystem"));
    if (!link.isSymLink())
        return std::nullopt;
    // The link's last path component is the name: a target ending in "bus/pci" gives "pci".
    return QFileInfo(link.symLinkTarget()).fileName();
}

bool has(const QString& device, const QString& name) {
    return isPlainName(name) && QFileInfo::exists(onDisk(device) + QLatin1Char('/') + name);
}

} // namespace rdz::sysdevice
