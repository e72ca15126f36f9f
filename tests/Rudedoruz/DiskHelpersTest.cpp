/*
 * Checks the lookup of disks and their parent devices against a small copy of a Linux device tree
 * in a temporary folder. The fixture writes folders, links and tables, then points DeviceRoot at
 * them, so the lookups read the copy and return paths without the temporary prefix. The first
 * tests cover entries, parents and properties; the later ones ask for the disk description that is
 * drawn from the same tree. The root is shared by the process, so it goes back to "/" after each
 * test.
 */
#include "Rudedoruz/DADiskExt.h"
#include "Rudedoruz/DeviceRoot.h"
#include "Rudedoruz/RegistryEntry.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rdz;

namespace {

// Expected paths as the lookups return them, without root_. They build on one another, so their
// order counts: globals in one file are initialised from top to bottom.
const QString ata = QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0");
const QString sda = ata + QStringLiteral("/block/sda");
const QString sda1 = sda + QStringLiteral("/sda1");
const QString sda2 = sda + QStringLiteral("/sda2");
// Lies under "virtual", so there is no hardware above it to ask for a model or a vendor.
const QString loop0 = QStringLiteral("/sys/devices/virtual/block/loop0");
const QString stick = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1");
const QString sdb = stick + QStringLiteral("/block/sdb");

// A small copy of a machine's /sys, udev database and mount table: one SATA disk with two
// partitions, a loop device and an encrypted USB stick.
class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        // The root is switched only after the three builders are done, so no lookup sees a
        // half-built tree.
        buildDevices();
        buildBlockDevices();
        buildUdevAndMounts();
        DeviceRoot::setPath(root_);
    }
    void TearDown() override { DeviceRoot::setPath(QStringLiteral("/")); }

    // A failed ASSERT returns from this helper alone, but gtest notices the fatal failure and
    // skips the test body after SetUp.
    void file(const QString& path, const QByteArray& text) {
        ASSERT_TRUE(testsupport::writeFile(root_ + path, text));
    }
    // Only path gets root_ put in front. The target is stored as given, so callers add root_
    // themselves; otherwise the link would lead into the machine's real /sys.
    void link(const QString& path, const QString& target) {
        QDir().mkpath(QFileInfo(root_ + path).absolutePath());
        ASSERT_TRUE(QFile::link(target, root_ + path)) << path.toStdString();
    }
    // A device folder with its uevent and, when given, its subsystem.
    void device(const QString& path, const QByteArray& uevent, const QString& subsystem = {}) {
        file(path + QStringLiteral("/uevent"), uevent);
        // The last part of the target names the subsystem, which the property test expects as
        // IOClass: /sys/class/block gives "block".
        if (!subsystem.isEmpty())
            link(path + QStringLiteral("/subsystem"), root_ + subsystem);
    }
    // Makes a block device together with the kernel's two ways to reach it, by name in
    // /sys/class/block and by number in /sys/dev/block. For sda1 these are "sda1" and "8:1". The
    // size is text and counts sectors of 512 bytes; a null removable leaves that file out.
    void block(const QString& path, const char* dev, const char* size, const char* removable) {
        const QString name = path.section(QLatin1Char('/'), -1);
        device(path, "DEVNAME=" + name.toUtf8() + "\nDEVTYPE=disk\n", QStringLiteral("/sys/class/block"));
        file(path + QStringLiteral("/dev"), QByteArray(dev) + "\n");
        file(path + QStringLiteral("/size"), QByteArray(size) + "\n");
        if (removable)
            file(path + QStringLiteral("/removable"), QByteArray(removable) + "\n");
        link(QStringLiteral("/sys/class/block/") + name, root_ + path);
        link(QStringLiteral("/sys/dev/block/") + QString::fromLatin1(dev), root_ + path);
    }

    void buildDevices() {
        // These come first, so that the subsystem links made below lead to folders that exist.
        QDir().mkpath(root_ + QStringLiteral("/sys/bus/pci"));
        QDir().mkpath(root_ + QStringLiteral("/sys/bus/scsi"));
        QDir().mkpath(root_ + QStringLiteral("/sys/bus/usb"));
        QDir().mkpath(root_ + QStringLiteral("/outside"));
        // The uevent makes this folder look like a device, so only its place outside /sys/devices
        // can rule it out.
        file(QStringLiteral("/outside/uevent"), "");
        // An empty uevent still marks the folder as a device, here one without properties or a
        // subsystem.
        device(QStringLiteral("/sys/devices/pci0000:00"), "");
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2"), "DRIVER=ahci\n",
               QStringLiteral("/sys/bus/pci"));
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2/ata1"), "");
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0"), "DEVTYPE=scsi_host\n",
               QStringLiteral("/sys/bus/scsi"));
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0"),
               "DEVTYPE=scsi_target\n", QStringLiteral("/sys/bus/scsi"));
        device(ata, "DEVTYPE=scsi_device\nDRIVER=sd\n", QStringLiteral("/sys/bus/scsi"));
        // Padded with spaces, as SCSI devices report it; the description test expects the text
        // without the padding.
        file(ata + QStringLiteral("/model"), "Fixture SSD     \n");
        file(ata + QStringLiteral("/vendor"), "ATA     \n");
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0"), "DRIVER=xhci_hcd\n",
               QStringLiteral("/sys/bus/pci"));
        device(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1"), "DEVTYPE=usb_device\n",
               QStringLiteral("/sys/bus/usb"));
        device(stick, "DEVTYPE=usb_device\n", QStringLiteral("/sys/bus/usb"));
        // The link's own path lies inside the tree but its target does not, so a check of the
        // path's text alone would let it through.
        link(QStringLiteral("/sys/devices/pci0000:00/escape"), root_ + QStringLiteral("/outside"));
    }

    void buildBlockDevices() {
        // The sizes of the disk and its two partitions differ, so a value read from the wrong
        // device would show.
        block(sda, "8:0", "2000", "0");
        // Leads from the block device to the hardware folder that holds the model and vendor
        // files.
        link(sda + QStringLiteral("/device"), root_ + ata);
        link(QStringLiteral("/sys/block/sda"), root_ + sda);
        // A partition gets no removable file, yet the description test expects a plain false for
        // sda1, the same answer its disk gives.
        block(sda1, "8:1", "1600", nullptr);
        // Only partitions have this file, here as in the kernel's own tree.
        file(sda1 + QStringLiteral("/partition"), "1\n");
        block(sda2, "8:2", "300", nullptr);
        file(sda2 + QStringLiteral("/partition"), "2\n");
        // Has neither a device link nor a udev record, so the details that come from those must
        // turn out empty.
        block(loop0, "7:0", "0", "0");
        block(sdb, "8:16", "1000", "1");
        link(sdb + QStringLiteral("/device"), root_ + stick);
    }

    void buildUdevAndMounts() {
        // udev names a record after the device number, with b for a block device, and writes
        // properties on E: lines. The table type "gpt" is what the whole disk later reports as its
        // content.
        file(QStringLiteral("/run/udev/data/b8:0"),
             "E:ID_PART_TABLE_TYPE=gpt\nE:ID_BUS=ata\nE:ID_PATH=pci-0000:00:1f.2-ata-1\n");
        // The I: line is a time in microseconds, so 5250000 becomes an appearance time of 5.25
        // seconds. ID_FS_LABEL has the space replaced by an underscore, while the _ENC form keeps
        // it as \x20; the expected name "My Data" can only come from the second.
        file(QStringLiteral("/run/udev/data/b8:1"),
             "I:5250000\nE:ID_FS_TYPE=ext4\nE:ID_FS_UUID=3f2504e0-4f89-11d3-9a0c-0305e82c3301\nE:ID_FS_LABEL="
             "My_Data\n"
             "E:ID_FS_LABEL_ENC=My\\x20Data\nE:ID_PART_ENTRY_UUID=9e1c0d1a-5b1f-4a8e-8d3c-2f0b6a7c1e22\n"
             "E:ID_PART_ENTRY_NAME=primary\nE:ID_PART_ENTRY_TYPE=0fc63daf-8483-4772-8e79-3d69d8477de4\n"
             "E:ID_BUS=ata\nE:ID_PATH=pci-0000:00:1f.2-ata-1\n");
        file(QStringLiteral("/run/udev/data/b8:2"),
             "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=ABCD-1234\nE:ID_BUS=ata\n");
        // The stick has no model file, so "Stick" has to come from this record, and crypto_LUKS is
        // what marks it as encrypted.
        file(QStringLiteral("/run/udev/data/b8:16"),
             "E:ID_BUS=usb\nE:ID_MODEL=Stick\nE:ID_FS_TYPE=crypto_LUKS\n");
        // The fourth field is the part of the file system that is mounted, the fifth the mount
        // point. The first line mounts only /sub of 8:1, so the volume path must come from the
        // second line, whose fourth field is "/". A space is written as \040. The tmpfs number
        // 0:25 has no block device, and the broken line must not end the reading, because
        // /boot/efi comes after it.
        file(QStringLiteral("/proc/self/mountinfo"),
             "22 1 8:1 /sub /srv/bind rw - ext4 /dev/sda1 rw\n"
             "23 1 8:1 / /mnt/my\\040data rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
             "24 1 0:25 / /tmp rw - tmpfs tmpfs rw\n"
             "not a mount line\n"
             "25 1 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n");
    }

    // QTemporaryDir fills in the X letters and deletes the folder with the fixture. Each test gets
    // a new tree, so one may remove devices without harm to the others.
    QTemporaryDir dir_{testsupport::sandboxRoot() + QStringLiteral("/devices-XXXXXX")};
    QString root_;
};

// Reduces an entry to its path for comparison and keeps "no entry" apart from an entry with an
// empty path.
std::optional<QString> entryOf(const std::optional<RegistryEntry>& entry) {
    return entry ? std::optional<QString>(entry->entry()) : std::nullopt;
}

} // namespace

TEST_F(DeviceTree, EntriesFromPathsAndParents) {
    // Links are resolved, so /sys/block/sda and /sys/dev/block/8:1 give the real folders.
    // /sys/devices counts as an entry though it has no uevent, while the "block" folder, which has
    // none either, does not.
    const struct {
        QString path;
        std::optional<QString> entry;
    } paths[] = {
        {QStringLiteral("/sys/block/sda"), sda},
        {QStringLiteral("/sys/dev/block/8:1"), sda1},
        {QStringLiteral("/sys/devices"), QStringLiteral("/sys/devices")},
        {sda + QStringLiteral("/../../block"), std::nullopt}, // a folder that is no device
        {QStringLiteral("/sys/devices/nonexistent"), std::nullopt},
        {QStringLiteral("/sys/devices/pci0000:00/escape"), std::nullopt}, // leads out of the tree
        {QStringLiteral("/sys/devices/../../outside"), std::nullopt},
        {QStringLiteral("/outside"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : paths)
        EXPECT_EQ(entryOf(RegistryEntry::fromPath(c.path)), c.entry) << c.path.toStdString();

    // The way up ends at /sys/devices, which has no parent of its own. An entry that does not
    // exist gives none, not the nearest folder that does.
    const struct {
        QString entry;
        std::optional<QString> parent;
    } parents[] = {
        {sda1, sda},
        {sda, ata}, // past the "block" folder, which is no device
        {QStringLiteral("/sys/devices/pci0000:00"), QStringLiteral("/sys/devices")},
        {QStringLiteral("/sys/devices"), std::nullopt},
        {QStringLiteral("/sys/devices/nonexistent"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : parents)
        EXPECT_EQ(entryOf(RegistryEntry::parentOf(c.entry)), c.parent) << c.entry.toStdString();
}

TEST_F(DeviceTree, AncestorSearchSkipsTheEntryItself) {
    // The search starts at the parent, so sda finds no "block" above it although it is one itself.
    // The nearest match wins: host0, target0:0:0 and the device folder are all "scsi", and sda1
    // gets the device folder.
    const struct {
        QString entry;
        const char* ioClass;
        std::optional<QString> found;
    } cases[] = {
        {sda1, "block", sda},
        {sda, "block", std::nullopt},
        {sda1, "scsi", ata},
        {sda1, "pci", QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.2")},
        {sda1, "usb", std::nullopt},
        {sdb, "usb", stick},
        {QString(), "block", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryOf(RegistryEntry::ancestorOf(c.entry, QString::fromLatin1(c.ioClass))), c.found)
            << c.entry.toStdString() << " " << c.ioClass;
}

TEST_F(DeviceTree, PropertiesOfAnEntry) {
    const auto disk = RegistryEntry::fromPath(sda);
    const auto top = RegistryEntry::fromPath(QStringLiteral("/sys/devices"));
    // Both must exist, because they are dereferenced below.
    ASSERT_TRUE(disk && top);
    // The values have three sources: the subsystem link for IOClass, the uevent for DEVNAME and a
    // file of its own for size. A key must not work as a path: from sda, "../../uevent" would
    // reach the uevent of the SCSI device, which does exist.
    const struct {
        const char* key;
        std::optional<QVariant> value;
    } cases[] = {
        {"IOClass", QStringLiteral("block")}, {"DEVNAME", QStringLiteral("sda")},
        {"size", QStringLiteral("2000")},     {"missing", std::nullopt},
        {"../../uevent", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(disk->createCFProperty(QString::fromLatin1(c.key)), c.value) << c.key;
    // The top folder has no subsystem link and so no class.
    EXPECT_EQ(top->createCFProperty(QStringLiteral("IOClass")), std::nullopt);
}

TEST_F(DeviceTree, MediaByMountPointAndKernelName) {
    // Callers pass the readable name with a real space, with or without a slash at the end, while
    // the table holds the escaped form.
    const struct {
        const char* mountPoint;
        std::optional<QString> entry;
    } mounts[] = {
        {"/mnt/my data", sda1},     {"/mnt/my data/", sda1},
        {"/boot/efi", sda2},        {"/tmp", std::nullopt}, // no block device behind it
        {"/nowhere", std::nullopt},
    };
    for (const auto& c : mounts)
        EXPECT_EQ(entryOf(RegistryEntry::IOMediaWithMountPoint(QString::fromUtf8(c.mountPoint))), c.entry)
            << c.mountPoint;
    // A name has to be a single folder name: one with a slash gives none, and so does the empty
    // one, which would otherwise stand for the whole /sys/class/block folder.
    const struct {
        const char* name;
        std::optional<QString> entry;
    } names[] = {{"sda1", sda1},
                 {"loop0", loop0},
                 {"sdz", std::nullopt},
                 {"../sda", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : names)
        EXPECT_EQ(entryOf(RegistryEntry::IOMediaWithBSDName(QString::fromUtf8(c.name))), c.entry) << c.name;
}

TEST_F(DeviceTree, PartitionDescription) {
    const auto disk = DADisk::createFromVolumePath(QStringLiteral("/mnt/my data"));
    ASSERT_TRUE(disk);
    EXPECT_EQ(DADiskExt::mediaBSDName(*disk), QStringLiteral("sda1"));
    // 1600 sectors of 512 bytes are 819200 bytes; the result is in bytes, not sectors.
    EXPECT_EQ(DADiskExt::mediaSize(*disk), 1600 * 512);
    EXPECT_EQ(DADiskExt::isWhole(*disk), false);
    EXPECT_EQ(DADiskExt::isLeaf(*disk), true);
    EXPECT_EQ(DADiskExt::isRemovable(*disk), false);
    EXPECT_EQ(DADiskExt::isEjectable(*disk), false);
    EXPECT_EQ(DADiskExt::isEncrypted(*disk), false);
    EXPECT_EQ(DADiskExt::mediaName(*disk), QStringLiteral("primary"));
    // The partition type stays in lower case as udev wrote it, while the UUIDs below come back in
    // upper case.
    EXPECT_EQ(DADiskExt::mediaContent(*disk), QStringLiteral("0fc63daf-8483-4772-8e79-3d69d8477de4"));
    EXPECT_EQ(DADiskExt::mediaUUID(*disk), QStringLiteral("9E1C0D1A-5B1F-4A8E-8D3C-2F0B6A7C1E22"));
    EXPECT_EQ(DADiskExt::volumeName(*disk), QStringLiteral("My Data"));
    EXPECT_EQ(DADiskExt::volumeKind(*disk), QStringLiteral("ext4"));
    EXPECT_EQ(DADiskExt::volumeType(*disk), QStringLiteral("ext4"));
    EXPECT_EQ(DADiskExt::volumeUUID(*disk), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(DADiskExt::volumePath(*disk), QUrl::fromLocalFile(QStringLiteral("/mnt/my data")));
    EXPECT_EQ(DADiskExt::isVolumeNetwork(*disk), false);
    // Model and vendor belong to the SCSI device above the disk, so a partition has to go through
    // its disk to reach them.
    EXPECT_EQ(DADiskExt::deviceModel(*disk), QStringLiteral("Fixture SSD"));
    EXPECT_EQ(DADiskExt::deviceVendor(*disk), QStringLiteral("ATA"));
    EXPECT_EQ(DADiskExt::deviceProtocol(*disk), QStringLiteral("ata"));
    EXPECT_EQ(DADiskExt::deviceInternal(*disk), true);
    // The bus name is the first folder below /sys/devices, which makes it "virtual" for loop0.
    EXPECT_EQ(DADiskExt::busName(*disk), QStringLiteral("pci0000:00"));
    EXPECT_EQ(DADiskExt::busPath(*disk), QStringLiteral("pci-0000:00:1f.2-ata-1"));
    EXPECT_EQ(DADiskExt::appearanceTime(*disk), 5.25);
    EXPECT_EQ(DADiskExt::mediaEncryptionDetail(*disk), std::nullopt);
    const auto whole = DADiskExt::wholeDisk(*disk);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bsdName(), QStringLiteral("sda"));
    // The accessor and the description map must give the same answer for the same disk.
    EXPECT_EQ(DADiskExt::isLeaf(*disk),
              DADiskExt::description(*disk)->value(QStringLiteral("DAMediaLeaf")).toBool());
}

TEST_F(DeviceTree, MissingEntriesAndEntriesOfAnotherTypeGiveNone) {
    const auto whole = DADisk::createFromBSDName(QStringLiteral("sda"));
    const auto efi = DADisk::createFromBSDName(QStringLiteral("sda2"));
    const auto loop = DADisk::createFromBSDName(QStringLiteral("loop0"));
    const auto usb = DADisk::createFromBSDName(QStringLiteral("sdb"));
    ASSERT_TRUE(whole && efi && loop && usb);
    EXPECT_EQ(DADiskExt::isWhole(*whole), true);
    EXPECT_EQ(DADiskExt::isLeaf(*whole), false); // it holds partitions
    // A whole disk reports its partition table type here, whereas a partition reports its type id.
    EXPECT_EQ(DADiskExt::mediaContent(*whole), QStringLiteral("gpt"));
    // There is no partition name for a whole disk, so the model takes its place.
    EXPECT_EQ(DADiskExt::mediaName(*whole), QStringLiteral("Fixture SSD"));
    EXPECT_EQ(DADiskExt::volumeName(*whole), std::nullopt);
    EXPECT_EQ(DADiskExt::volumePath(*whole), std::nullopt);
    // A whole disk is its own whole disk, so callers need not check isWhole first.
    EXPECT_EQ(DADiskExt::wholeDisk(*whole)->bsdName(), QStringLiteral("sda"));
    // "ABCD-1234" is a FAT serial, not a UUID.
    EXPECT_EQ(DADiskExt::volumeUUID(*efi), std::nullopt);
    EXPECT_EQ(DADiskExt::volumePath(*efi), QUrl::fromLocalFile(QStringLiteral("/boot/efi")));
    EXPECT_EQ(DADiskExt::isLeaf(*loop), true);
    EXPECT_EQ(DADiskExt::deviceModel(*loop), std::nullopt);
    EXPECT_EQ(DADiskExt::busName(*loop), QStringLiteral("virtual"));
    // No udev record exists for 7:0, and the missing time must be none and not zero.
    EXPECT_EQ(DADiskExt::appearanceTime(*loop), std::nullopt);
    EXPECT_EQ(DADiskExt::isRemovable(*usb), true);
    EXPECT_EQ(DADiskExt::isEjectable(*usb), true);
    // The bus decides this in both tests: usb gives false here and ata gives true for the
    // partition above.
    EXPECT_EQ(DADiskExt::deviceInternal(*usb), false);
    EXPECT_EQ(DADiskExt::isEncrypted(*usb), true);
    EXPECT_EQ(DADiskExt::deviceModel(*usb), QStringLiteral("Stick"));

    EXPECT_FALSE(DADisk::createFromBSDName(QStringLiteral("nope")));
    EXPECT_FALSE(DADisk::createFromVolumePath(QStringLiteral("/tmp")));
    // A disk that goes away answers nothing.
    ASSERT_TRUE(QDir(root_ + loop0).removeRecursively());
    EXPECT_FALSE(DADiskExt::description(*loop));
    EXPECT_EQ(DADiskExt::isWhole(*loop), std::nullopt);
}
