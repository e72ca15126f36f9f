/*
 * Finds kernel devices by path, mount point, block name or ancestry and reads their properties
 * through sysdevice. The lookups end in wrap(), which turns an absent device folder into an absent
 * entry, so a failed step passes straight through to the caller. An entry holds just the device's
 * folder. Properties are read from the file system on each call, so two reads of one entry can
 * differ once the device changes or goes away.
 */
#include "Rudedoruz/RegistryEntry.h"

#include "Rudedoruz/MountTable.h"
#include "Rudedoruz/SysDevice.h"

namespace rdz {

namespace {

std::optional<RegistryEntry> wrap(const std::optional<QString>& device);

} // namespace

std::optional<QVariant> RegistryEntry::createCFProperty(const QString& forKey) const {
    if (forKey == QLatin1String("IOClass")) {
        const auto name = sysdevice::subsystem(entry_);
        return name ? std::optional<QVariant>(*name) : std::nullopt;
    }
    // A uevent key wins over an attribute file of the same name, and the uevent file is parsed
    // again on each call.
    const QMap<QString, QString> values = sysdevice::uevent(entry_);
    if (values.contains(forKey))
        return QVariant(values.value(forKey));
    const auto value = sysdevice::attribute(entry_, forKey);
    return value ? std::optional<QVariant>(*value) : std::nullopt;
}

std::optional<RegistryEntry> RegistryEntry::fromPath(const QString& path) {
    return wrap(sysdevice::device(path));
}

std::optional<RegistryEntry> RegistryEntry::parentOf(const QString& entry) {
    if (!sysdevice::device(entry))
        return std::nullopt;
    return wrap(sysdevice::parent(entry));
}

std::optional<RegistryEntry> RegistryEntry::IOMediaWithMountPoint(const QString& mountPoint) {
    const auto mount = MountTable::at(mountPoint);
    // Major 0 is a file system without a block device (tmpfs, proc, a network share).
    if (!mount || mount->major == 0)
        return std::nullopt;
    return fromPath(QStringLiteral("/sys/dev/block/%1:%2").arg(mount->major).arg(mount->minor));
}

std::optional<RegistryEntry> RegistryEntry::IOMediaWithBSDName(const QString& name) {
    if (!sysdevice::isPlainName(name))
        return std::nullopt;
    return fromPath(QStringLiteral("/sys/class/block/") + name);
}

std::optional<RegistryEntry> RegistryEntry::ancestorOf(const QString& entry,
                                                       const QString& matchingIOClassName) {
    if (entry.isEmpty())
        return std::nullopt;
    // The walk starts at the parent, so the entry itself can never match. A device without a
    // subsystem gives an empty optional, which compares unequal to the name, and the climb goes on
    // until the root, which has no parent.
    std::optional<RegistryEntry> current = parentOf(entry);
    while (current) {
        if (current->createCFProperty(QStringLiteral("IOClass")) == QVariant(matchingIOClassName))
            return current;
        current = wrap(sysdevice::parent(current->entry()));
    }
    return std::nullopt;
}

namespace {

// A subclass only to reach the protected constructor from here.
struct Made : RegistryEntry {
    explicit Made(QString entry)
        : RegistryEntry(std::move(entry)) {}
};

std::optional<RegistryEntry> wrap(const std::optional<QString>& device) {
    if (!device)
        return std::nullopt;
    return RegistryEntry(Made(*device));
}

} // namespace

} // namespace rdz
