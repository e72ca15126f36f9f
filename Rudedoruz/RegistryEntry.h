#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace rdz {

// One device of the kernel's device tree and its properties. `entry` is the device's
// folder as the running system names it ("/sys/devices/pci0000:00/.../block/sda"); the
// top folder "/sys/devices" is the root of the tree. Every way of getting one may fail.
class RegistryEntry {
public:
    virtual ~RegistryEntry() = default;
    RegistryEntry(const RegistryEntry&) = default;
    RegistryEntry& operator=(const RegistryEntry&) = default;

    QString entry() const { return entry_; }

    // "IOClass" is the device's subsystem ("block", "scsi", "pci", "usb"); other keys are
    // the device's uevent values (DEVNAME, DEVTYPE, MAJOR ...) or attribute files (size,
    // removable ...), as text. None when the device has no such property.
    virtual std::optional<QVariant> createCFProperty(const QString& forKey) const;

    // The device at a /sys path, following links ("/sys/block/sda", "/sys/dev/block/8:1").
    static std::optional<RegistryEntry> fromPath(const QString& path);
    // The nearest device above `entry`; none for the root.
    static std::optional<RegistryEntry> parentOf(const QString& entry);
    // The block device of the file system mounted at `mountPoint`.
    static std::optional<RegistryEntry> IOMediaWithMountPoint(const QString& mountPoint);
    // The block device of a kernel name such as "sda" or "nvme0n1p2".
    static std::optional<RegistryEntry> IOMediaWithBSDName(const QString& name);
    // The nearest device above `entry` (never `entry` itself) whose "IOClass" is the name.
    static std::optional<RegistryEntry> ancestorOf(const QString& entry, const QString& matchingIOClassName);

protected:
    explicit RegistryEntry(QString entry)
        : entry_(std::move(entry)) {}

private:
    QString entry_;
};

} // namespace rdz
