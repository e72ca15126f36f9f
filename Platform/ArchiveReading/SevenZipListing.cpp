#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <array>

namespace platform::reading {

namespace {

using Record = QHash<QByteArray, QByteArray>;

// "-rw-r--r--" -> 0644; anything else -> 0.
quint16 unixMode(const QByteArray& text) {
    if (text.size() != 10)
        return 0;
    quint16 mode = 0;
    for (int i = 1; i < 10; ++i)
        if (text[i] != '-')
            mode |= quint16(1u << (9 - i));
    return mode;
}

void setTime(EntryDictionary& entry, const QByteArray& text) {
    const qsizetype dot = text.indexOf('.');
    const QDateTime time =
        QDateTime::fromString(QString::fromLatin1(text.left(dot < 0 ? text.size() : dot)), "yyyy-MM-dd HH:mm:ss");
    if (!time.isValid())
        return;
    const QByteArray fraction = dot < 0 ? QByteArray() : (text.mid(dot + 1) + "000000000").left(9);
    entry.setModification(time.toSecsSinceEpoch(), fraction.toInt());
}

EntryDictionary entryFrom(const Record& record, qint32 index) {
    EntryDictionary entry;
    entry.setIndex(index);
    entry.setName(QString::fromUtf8(record.value("Path")));
    const QList<QByteArray> attributes = record.value("Attributes").split(' ');
    const QByteArray unix = attributes.size() > 1 ? attributes.last() : QByteArray();
    entry.setDirectory(attributes.value(0).contains('D') || unix.startsWith('d'));
    entry.setLink(unix.startsWith('l'));
    if (const quint16 mode = unixMode(unix))
        entry.setMode(mode);
    if (!entry.isDirectory())
        entry.setSize(record.value("Size").toLongLong());
    if (!record.value("Packed Size").isEmpty())
        entry.setCompressedSize(record.value("Packed Size").toLongLong());
    entry.setEncrypted(record.value("Encrypted") == "+");
    setTime(entry, record.value("Modified"));
    if (entry.name().startsWith(u"__MACOSX/") || entry.name() == u"__MACOSX")
        entry.setResourceData(true);
    return entry;
}

// Entries that share a block with another entry lie in a solid block.
void markSolid(SevenZipListing& listing, const QList<QByteArray>& blocks) {
    QHash<QByteArray, int> members;
    for (const QByteArray& block : blocks)
        if (!block.isEmpty())
            ++members[block];
    for (int i = 0; i < listing.entries.size(); ++i)
        listing.entries[i].setSolid(!blocks[i].isEmpty() && members.value(blocks[i]) > 1);
}

} // namespace

SevenZipListing parseSevenZipListing(const QByteArray& output) {
    SevenZipListing listing;
    QList<QByteArray> blocks;
    Record record;
    bool inEntries = false;
    const auto flush = [&] {
        if (inEntries && record.contains("Path")) {
            listing.entries.append(entryFrom(record, qint32(listing.entries.size())));
            const QByteArray crc = record.value("CRC");
            listing.hasCrc.append(!crc.isEmpty());
            listing.crcs.append(crc.toUInt(nullptr, 16));
            blocks.append(record.value("Block"));
        }
        record.clear();
    };
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("Enter password"))
            listing.encryptedHeaders = true;
        if (line == "----------") {
            record.clear();
            inEntries = true;
            continue;
        }
        if (line.isEmpty()) {
            flush();
            continue;
        }
        const qsizetype equals = line.indexOf(" = ");
        if (equals > 0)
            record.insert(line.left(equals), line.mid(equals + 3));
        else if (line.endsWith(" ="))
            record.insert(line.left(line.size() - 2), {});
    }
    flush();
    markSolid(listing, blocks);
    return listing;
}

quint32 crc32(quint32 crc, const char* data, qint64 size) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> made{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace platform::reading
