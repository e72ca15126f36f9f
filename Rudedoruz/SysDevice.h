#pragma once

#include <QMap>
#include <QString>
#include <optional>

// Reading the kernel's device tree (/sys/devices below DeviceRoot). A device is named
// by its folder as the running system shows it ("/sys/devices/pci0000:00/..."); the
// tree's top folder "/sys/devices" stands for the root of all devices.
namespace rdz::sysdevice {

inline constexpr const char* devicesFolder = "/sys/devices";

// The device that `systemPath` names or links to (like "/sys/class/block/sda"), or none
// when it leads nowhere, out of the device tree, or to a folder that is not a device.
std::optional<QString> device(const QString& systemPath);

// The nearest device above `device`; the root has none.
std::optional<QString> parent(const QString& device);

// A short name that cannot climb out of a folder: no "/", not "." or "..".
bool isPlainName(const QString& name);

// An attribute file of the device, as trimmed text.
std::optional<QString> attribute(const QString& device, const QString& name);
// The KEY=VALUE lines of the device's uevent file.
QMap<QString, QString> uevent(const QString& device);
// The name of the subsystem (bus or class) the device belongs to.
std::optional<QString> subsystem(const QString& device);
// Whether the device folder holds a file or folder of that name.
bool has(const QString& device, const QString& name);

} // namespace rdz::sysdevice
