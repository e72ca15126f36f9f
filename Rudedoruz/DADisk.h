#pragma once

#include "Rudedoruz/RegistryEntry.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace rdz {

// A block device (a whole disk or one of its partitions) by its kernel name. Its
// description is gathered afresh on every request from the device's attributes, its
// udev properties and its mount, under the usual keys ("DAMediaSize", "DAVolumeName" ...).
class DADisk {
public:
    static std::optional<DADisk> createFromBSDName(const QString& name);
    // The disk of the file system mounted at `path`.
    static std::optional<DADisk> createFromVolumePath(const QString& path);

    QString bsdName() const { return name_; }
    // The device in the device tree.
    std::optional<RegistryEntry> copyIOMedia() const { return RegistryEntry::IOMediaWithBSDName(name_); }
    // The whole disk that holds this one (itself when it is whole).
    std::optional<DADisk> copyWholeDisk() const;
    // None when the device is gone.
    std::optional<QVariantMap> copyDescription() const;

private:
    explicit DADisk(QString name)
        : name_(std::move(name)) {}

    QString name_;
};

} // namespace rdz
