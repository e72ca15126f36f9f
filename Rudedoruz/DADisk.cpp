/*
 * Describes a block device as a map of DA keys, gathered from sysfs attributes, udev's database
 * and the mount table. A DADisk holds a device name, not a snapshot: each query looks the device
 * up again, so one that has gone yields none. A description resolves the name to a device, reads
 * its udev record once, and passes both to the media, device and volume steps, which add to the
 * same map. Text facts that are unknown or empty are left out, while flags and the size are filled
 * in with defaults.
 */
#include "Rudedoruz/DADisk.h"

#include "Rudedoruz/DeviceRoot.h"
#include "Rudedoruz/MountTable.h"
#include "Rudedoruz/SysDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace rdz {

namespace {

// The kernel counts block device sizes in 512-byte sectors, whatever the hardware's.
constexpr qint64 sectorBytes = 512;

// For a whole disk, path and whole are equal; for a partition, whole is the parent folder. Numbers
// 0:0 mean the device number could not be read.
struct Device {
    QString path;  // in the device tree
    QString whole; // the whole disk's device
    bool isPartition = false;
    int major = 0, minor = 0;
};

std::optional<Device> find(const QString& name) {
    const auto media = RegistryEntry::IOMediaWithBSDName(name);
    if (!media)
        return std::nullopt;
    Device device{media->entry(), media->entry(),
                  sysdevice::has(media->entry(), QStringLiteral("partition"))};
    if (device.isPartition)
        device.whole = sysdevice::parent(device.path).value_or(device.path);
    // The attribute reads like "8:1", giving major 8 and minor 1. Missing or malformed parts
    // become 0, since value() tolerates a short list and toInt() returns 0 on failure.
    const QStringList numbers =
        sysdevice::attribute(device.path, QStringLiteral("dev")).value_or(QString()).split(QLatin1Char(':'));
    device.major = numbers.value(0).toInt();
    device.minor = numbers.value(1).toInt();
    return device;
}

// udev's database of the device: its properties (E: lines) and when it appeared (I:).
struct UdevRecord {
    QMap<QString, QString> properties;
    std::optional<double> initializedSeconds;
};

// Block devices are filed by number, so 8:1 is read from /run/udev/data/b8:1. A file that cannot
// be opened gives an empty record, and callers then use their fallbacks.
UdevRecord udevRecord(const Device& device) {
    UdevRecord record;
    QFile file(
        DeviceRoot::resolve(QStringLiteral("/run/udev/data/b%1:%2").arg(device.major).arg(device.minor)));
    if (!file.open(QIODevice::ReadOnly))
        return record;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Drops the two-character line prefix, such as "E:".
        const QString value = line.mid(2);
        // Splits at the first equals sign only, so a value may itself contain more of them.
        if (line.startsWith(QLatin1String("E:")) && value.contains(QLatin1Char('=')))
            record.properties.insert(value.section(QLatin1Char('='), 0, 0),
                                     value.section(QLatin1Char('='), 1));
        bool ok = false;
        // Microseconds become seconds; ok stays false for other lines and for text that is not a
        // number, leaving the time empty.
        const qint64 microseconds = line.startsWith(QLatin1String("I:")) ? value.toLongLong(&ok) : 0;
        if (ok)
            record.initializedSeconds = double(microseconds) / 1e6;
    }
    return record;
}

// udev writes unusual bytes of labels as \xNN.
QString decodedLabel(const QString& encoded) {
    // Works on bytes rather than characters, because one letter may be spread over several
    // escapes: \xC3\xA9 must be joined before it decodes as a single accented letter.
    QByteArray out;
    const QByteArray bytes = encoded.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        const int code = bytes.mid(i, 2) == "\\x" ? bytes.mid(i + 2, 2).toInt(&ok, 16) : 0;
        // An escape without a hex number after it is kept as written.
        out += ok ? char(code) : bytes[i];
        // An escape is four bytes long: three are skipped here and the loop steps over the fourth.
        i += ok ? 3 : 0;
    }
    return QString::fromUtf8(out);
}

// A UUID value when the text is one, else the text (which then reads as no UUID).
QVariant uuidValue(const QString& text) {
    const QUuid uuid = QUuid::fromString(text);
    return uuid.isNull() ? QVariant(text) : QVariant::fromValue(uuid);
}

void insertText(QVariantMap& map, const char* key, const std::optional<QString>& text) {
    if (text && !text->isEmpty())
        map.insert(QString::fromLatin1(key), *text);
}

// Keeps an absent property apart from an empty one, so callers can choose a fallback just for the
// absent case.
std::optional<QString> property(const UdevRecord& record, const char* key) {
    const QString name = QString::fromLatin1(key);
    return record.properties.contains(name) ? std::optional<QString>(record.properties.value(name))
                                            : std::nullopt;
}

// A partition is a leaf. A whole disk is one unless a direct child folder has a "partition"
// attribute; other child folders, such as "queue", do not count.
bool isLeaf(const Device& device) {
    if (device.isPartition)
        return true;
    const QDir folder(DeviceRoot::resolve(device.path));
    for (const QString& child : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sysdevice::has(device.path + QLatin1Char('/') + child, QStringLiteral("partition")))
            return false;
    return true;
}

// Skips the devices folder and the slash after it, then takes the first component, for example
// "pci0000:00".
QString topBus(const QString& path) {
    const QString below = path.mid(qsizetype(qstrlen(sysdevice::devicesFolder)) + 1);
    return below.section(QLatin1Char('/'), 0, 0);
}

void describeMedia(QVariantMap& map, const Device& device, const UdevRecord& udev) {
    // Read from the whole disk, since sysfs keeps this attribute there and not on partitions.
    const bool removable =
        sysdevice::attribute(device.whole, QStringLiteral("removable")) == QLatin1String("1");
    const auto ejectable = property(udev, "ID_DRIVE_EJECTABLE");
    const auto model =
        sysdevice::attribute(device.whole + QStringLiteral("/device"), QStringLiteral("model"));
    // A size of 2048 sectors gives 1,048,576 bytes; a missing size gives 0.
    map.insert(QStringLiteral("DAMediaSize"),
               sysdevice::attribute(device.path, QStringLiteral("size")).value_or(QString()).toLongLong() *
                   sectorBytes);
    map.insert(QStringLiteral("DAMediaWhole"), !device.isPartition);
    map.insert(QStringLiteral("DAMediaLeaf"), isLeaf(device));
    map.insert(QStringLiteral("DAMediaRemovable"), removable);
    // udev's answer wins when present, even if it is "0"; otherwise removable media counts as
    // ejectable.
    map.insert(QStringLiteral("DAMediaEjectable"), ejectable ? *ejectable == QLatin1String("1") : removable);
    // A partition is named by its partition table entry, a whole disk by its hardware model.
    insertText(map, "DAMediaName", device.isPartition ? property(udev, "ID_PART_ENTRY_NAME") : model);
    insertText(map, "DAMediaContent",
               property(udev, device.isPartition ? "ID_PART_ENTRY_TYPE" : "ID_PART_TABLE_TYPE"));
    if (const auto uuid = property(udev, "ID_PART_ENTRY_UUID"))
        map.insert(QStringLiteral("DAMediaUUID"), uuidValue(*uuid));
    const QString fsType = property(udev, "ID_FS_TYPE").value_or(QString());
    const QString dmUuid =
        sysdevice::attribute(device.path + QStringLiteral("/dm"), QStringLiteral("uuid")).value_or(QString());
    // Two cases count as encrypted: the container itself, known by its file system type, and an
    // unlocked mapping, whose type is that of its contents but whose device-mapper UUID starts
    // with "CRYPT-".
    map.insert(QStringLiteral("DAMediaEncrypted"), fsType == QLatin1String("crypto_LUKS") ||
                                                       fsType == QLatin1String("BitLocker") ||
                                                       dmUuid.startsWith(QLatin1String("CRYPT-")));
    if (udev.initializedSeconds)
        map.insert(QStringLiteral("DAAppearanceTime"), *udev.initializedSeconds);
}

void describeDevice(QVariantMap& map, const Device& device, const UdevRecord& udev) {
    const QString hardware = device.whole + QStringLiteral("/device");
    const auto bus = property(udev, "ID_BUS");
    const bool removable =
        sysdevice::attribute(device.whole, QStringLiteral("removable")) == QLatin1String("1");
    // Hardware attributes belong to the whole disk, so a partition reports its disk's model and
    // vendor; udev's properties stand in when sysfs lacks the attribute.
    insertText(map, "DADeviceModel",
               sysdevice::attribute(hardware, QStringLiteral("model"))
                   .value_or(property(udev, "ID_MODEL").value_or(QString())));
    insertText(map, "DADeviceVendor",
               sysdevice::attribute(hardware, QStringLiteral("vendor"))
                   .value_or(property(udev, "ID_VENDOR").value_or(QString())));
    insertText(map, "DADeviceProtocol", bus);
    // An absent bus differs from "usb", so a fixed disk with no known bus is reported as internal.
    map.insert(QStringLiteral("DADeviceInternal"), !removable && bus != QLatin1String("usb"));
    insertText(map, "DABusName", topBus(device.path));
    insertText(map, "DABusPath", property(udev, "ID_PATH"));
}

void describeVolume(QVariantMap& map, const Device& device, const UdevRecord& udev) {
    // The encoded label is preferred because udev replaces unusual characters in the plain one,
    // which cannot be undone.
    const auto encodedLabel = property(udev, "ID_FS_LABEL_ENC");
    insertText(map, "DAVolumeName",
               encodedLabel ? decodedLabel(*encodedLabel) : property(udev, "ID_FS_LABEL"));
    insertText(map, "DAVolumeKind", property(udev, "ID_FS_TYPE"));
    if (const auto uuid = property(udev, "ID_FS_UUID"))
        map.insert(QStringLiteral("DAVolumeUUID"), uuidValue(*uuid));
    // Number 0:0 also stands for an unreadable device number, so major 0 is not looked up. Without
    // a mount, the path, type and network keys are absent; name, kind and UUID may still be there.
    const auto mount = device.major > 0 ? MountTable::ofDevice(device.major, device.minor) : std::nullopt;
    if (!mount)
        return;
    map.insert(QStringLiteral("DAVolumePath"), QUrl::fromLocalFile(mount->mountPoint));
    map.insert(QStringLiteral("DAVolumeType"), mount->fileSystemType);
    // A block device is local storage by nature.
    map.insert(QStringLiteral("DAVolumeNetwork"), false);
}

} // namespace

// Checks that the device exists now but keeps just the name; it may be gone by the time of a later
// query.
std::optional<DADisk> DADisk::createFromBSDName(const QString& name) {
    if (!RegistryEntry::IOMediaWithBSDName(name))
        return std::nullopt;
    return DADisk(name);
}

std::optional<DADisk> DADisk::createFromVolumePath(const QString& path) {
    const auto media = RegistryEntry::IOMediaWithMountPoint(path);
    if (!media)
        return std::nullopt;
    // The last component of the device tree path is the device's name.
    return DADisk(media->entry().section(QLatin1Char('/'), -1));
}

// For a disk that is already whole, this gives a DADisk of the same device.
std::optional<DADisk> DADisk::copyWholeDisk() const {
    const auto device = find(name_);
    if (!device)
        return std::nullopt;
    return DADisk(device->whole.section(QLatin1Char('/'), -1));
}

std::optional<QVariantMap> DADisk::copyDescription() const {
    const auto device = find(name_);
    if (!device)
        return std::nullopt;
    const UdevRecord udev = udevRecord(*device);
    QVariantMap map{{QStringLiteral("DAMediaBSDName"), name_}};
    describeMedia(map, *device, udev);
    describeDevice(map, *device, udev);
    describeVolume(map, *device, udev);
    return map;
}

} // namespace rdz
