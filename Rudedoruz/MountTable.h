#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace rdz {

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    int major = 0;
    int minor = 0;
    QString root;       // the folder of the file system that is mounted
    QString mountPoint; // where it is mounted
    QString fileSystemType;
    QString source;
};

struct MountTable {
    // The mounts below DeviceRoot, in mount order; empty when the table cannot be read.
    static QList<MountEntry> read();

    // The mount that is visible at `mountPoint` (the latest mounted there).
    static std::optional<MountEntry> at(const QString& mountPoint);
    // Where the whole file system of a block device is mounted first.
    static std::optional<MountEntry> ofDevice(int major, int minor);

    // One line, or none when it is malformed.
    static std::optional<MountEntry> parse(const QString& line);
};

} // namespace rdz
