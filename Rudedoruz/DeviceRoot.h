#pragma once

#include <QString>

namespace rdz {

// The folder below which the disk helpers find /sys, /run/udev and /proc: "/" on a
// running system, a fixture tree in tests.
class DeviceRoot {
public:
    DeviceRoot() = delete;

    static QString path();
    static void setPath(const QString& root);

    // `systemPath` ("/sys/block", "/proc/self/mountinfo") below the root.
    static QString resolve(const QString& systemPath);
};

} // namespace rdz
