/*
 * Turns a disk's untyped description map into typed optional values. Most getters pair one key
 * with one C++ type and go through entry(), which copies the description, looks the key up and
 * checks the stored type; the UUID getters add a conversion to text on top. Nothing is kept
 * between calls, so two getters called in a row can describe different moments of the same disk.
 * Code that needs several values from one moment can take description() once and read them from
 * that map.
 */
#include "Rudedoruz/DADiskExt.h"

#include <QUuid>

namespace rdz {

namespace {

// The stored type has to be exactly T, because nothing is converted: a size held as int or quint64
// reads as none through entry<qint64>. The type named in a getter and the type put into the
// description therefore have to change together.
template <typename T> std::optional<T> entry(const DADisk& disk, const char* key) {
    const auto description = disk.copyDescription();
    if (!description)
        return std::nullopt;
    // A missing key gives an invalid QVariant, whose type matches no T used here, so it takes the
    // same exit as a wrong type.
    const QVariant value = description->value(QString::fromLatin1(key));
    if (value.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return value.value<T>();
}

// QUuid prints in lower case, hence the toUpper(). A null QUuid in the description still counts as
// present and gives a text of zeros, not none.
std::optional<QString> uuidText(const DADisk& disk, const char* key) {
    const auto uuid = entry<QUuid>(disk, key);
    return uuid ? std::optional<QString>(uuid->toString(QUuid::WithoutBraces).toUpper()) : std::nullopt;
}

} // namespace

std::optional<DADisk> DADiskExt::wholeDisk(const DADisk& disk) {
    return disk.copyWholeDisk();
}
std::optional<QVariantMap> DADiskExt::description(const DADisk& disk) {
    return disk.copyDescription();
}

std::optional<qint64> DADiskExt::mediaSize(const DADisk& disk) {
    return entry<qint64>(disk, "DAMediaSize");
}
std::optional<QString> DADiskExt::deviceModel(const DADisk& disk) {
    return entry<QString>(disk, "DADeviceModel");
}
std::optional<bool> DADiskExt::isWhole(const DADisk& disk) {
    return entry<bool>(disk, "DAMediaWhole");
}
std::optional<bool> DADiskExt::isEjectable(const DADisk& disk) {
    return entry<bool>(disk, "DAMediaEjectable");
}
std::optional<bool> DADiskExt::isRemovable(const DADisk& disk) {
    return entry<bool>(disk, "DAMediaRemovable");
}
std::optional<bool> DADiskExt::isLeaf(const DADisk& disk) {
    return entry<bool>(disk, "DAMediaLeaf");
}
std::optional<qint64> DADiskExt::mediaEncryptionDetail(const DADisk& disk) {
    return entry<qint64>(disk, "DAMediaEncryptionDetail");
}
std::optional<double> DADiskExt::appearanceTime(const DADisk& disk) {
    return entry<double>(disk, "DAAppearanceTime");
}
std::optional<bool> DADiskExt::isEncrypted(const DADisk& disk) {
    return entry<bool>(disk, "DAMediaEncrypted");
}
std::optional<QString> DADiskExt::mediaName(const DADisk& disk) {
    return entry<QString>(disk, "DAMediaName");
}
std::optional<QString> DADiskExt::volumeName(const DADisk& disk) {
    return entry<QString>(disk, "DAVolumeName");
}
std::optional<QString> DADiskExt::mediaBSDName(const DADisk& disk) {
    return entry<QString>(disk, "DAMediaBSDName");
}
std::optional<QString> DADiskExt::deviceProtocol(const DADisk& disk) {
    return entry<QString>(disk, "DADeviceProtocol");
}
std::optional<QString> DADiskExt::volumeType(const DADisk& disk) {
    return entry<QString>(disk, "DAVolumeType");
}
std::optional<QString> DADiskExt::volumeKind(const DADisk& disk) {
    return entry<QString>(disk, "DAVolumeKind");
}
std::optional<QString> DADiskExt::busName(const DADisk& disk) {
    return entry<QString>(disk, "DABusName");
}
std::optional<QString> DADiskExt::busPath(const DADisk& disk) {
    return entry<QString>(disk, "DABusPath");
}
std::optional<QString> DADiskExt::deviceVendor(const DADisk& disk) {
    return entry<QString>(disk, "DADeviceVendor");
}
std::optional<bool> DADiskExt::isVolumeNetwork(const DADisk& disk) {
    return entry<bool>(disk, "DAVolumeNetwork");
}
std::optional<QString> DADiskExt::volumeUUID(const DADisk& disk) {
    return uuidText(disk, "DAVolumeUUID");
}
std::optional<QString> DADiskExt::mediaUUID(const DADisk& disk) {
    return uuidText(disk, "DAMediaUUID");
}
// The entry has to hold a QUrl; a path stored as plain text reads as none.
std::optional<QUrl> DADiskExt::volumePath(const DADisk& disk) {
    return entry<QUrl>(disk, "DAVolumePath");
}
std::optional<bool> DADiskExt::deviceInternal(const DADisk& disk) {
    return entry<bool>(disk, "DADeviceInternal");
}
std::optional<QString> DADiskExt::mediaContent(const DADisk& disk) {
    return entry<QString>(disk, "DAMediaContent");
}

} // namespace rdz
