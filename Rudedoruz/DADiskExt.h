#pragma once

#include "Rudedoruz/DADisk.h"

#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace rdz {

// Typed reads of a disk's description. Each copies the description afresh and gives
// none when the disk is gone, the entry is missing, or it holds another type.
struct DADiskExt {
    static std::optional<DADisk> wholeDisk(const DADisk& disk);
    static std::optional<QVariantMap> description(const DADisk& disk);

    static std::optional<qint64> mediaSize(const DADisk& disk);
    static std::optional<QString> deviceModel(const DADisk& disk);
    static std::optional<bool> isWhole(const DADisk& disk);
    static std::optional<bool> isEjectable(const DADisk& disk);
    static std::optional<bool> isRemovable(const DADisk& disk);
    static std::optional<bool> isLeaf(const DADisk& disk);
    static std::optional<qint64> mediaEncryptionDetail(const DADisk& disk);
    // Seconds since the system started (udev's time of the device's set-up).
    static std::optional<double> appearanceTime(const DADisk& disk);
    static std::optional<bool> isEncrypted(const DADisk& disk);
    static std::optional<QString> mediaName(const DADisk& disk);
    static std::optional<QString> volumeName(const DADisk& disk);
    static std::optional<QString> mediaBSDName(const DADisk& disk);
    static std::optional<QString> deviceProtocol(const DADisk& disk);
    static std::optional<QString> volumeType(const DADisk& disk);
    static std::optional<QString> volumeKind(const DADisk& disk);
    static std::optional<QString> busName(const DADisk& disk);
    static std::optional<QString> busPath(const DADisk& disk);
    static std::optional<QString> deviceVendor(const DADisk& disk);
    static std::optional<bool> isVolumeNetwork(const DADisk& disk);
    // Upper-case UUID texts; none when the entry is not a UUID.
    static std::optional<QString> volumeUUID(const DADisk& disk);
    static std::optional<QString> mediaUUID(const DADisk& disk);
    static std::optional<QUrl> volumePath(const DADisk& disk);
    static std::optional<bool> deviceInternal(const DADisk& disk);
    static std::optional<QString> mediaContent(const DADisk& disk);
};

} // namespace rdz
