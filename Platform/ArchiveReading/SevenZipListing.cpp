/*
 * Turns the text of the tool's technical listing into entry records, and computes the checksum
 * that the data read later is held against. One pass over the output gathers the "Key = value"
 * lines of a block into a Record; a blank line or the end of the text flushes it into an entry,
 * its CRC and its block label, three lists kept in step by position. Solid flags come last, since
 * they need the labels of the whole archive. Values are views into the output, so the buffer must
 * outlive the parse. A size that does not read marks the whole listing damaged, and parsing goes
 * on.
 */
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/EntryNames.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <string_view>

namespace platform::reading {

namespace {

// The fields of one entry, pointing into the tool's output rather than copying it: a
// listing has a score of fields for each of its entries. The last of a key counts.
class Record {
public:
    // Searches from the back, so a repeated key gives its last value. The result shares the
    // output's bytes without owning them; an absent key and an empty value both come back empty,
    // which is why contains() exists.
    QByteArray value(std::string_view key) const {
        for (auto field = fields_.crbegin(); field != fields_.crend(); ++field)
            if (field->first == key)
                return QByteArray::fromRawData(field->second.data(), qsizetype(field->second.size()));
        return {};
    }
    bool contains(std::string_view key) const {
        return std::any_of(fields_.cbegin(), fields_.cend(), [&](const auto& field) { return field.first == key; });
    }
    void insert(std::string_view key, std::string_view text) { fields_.append({key, text}); }
    void clear() { fields_.clear(); }

private:
    QVarLengthArray<std::pair<std::string_view, std::string_view>, 32> fields_;
};

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The digits of text[at, at + count), or -1.
int digits(const QByteArray& text, int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "-rw-r--r--" -> 0644; anything else -> 0.
quint16 unixMode(const QByteArray& text) {
    if (text.size() != 10)
        return 0;
    quint16 mode = 0;
    // Character 0 is the file type. Character 1 sets bit 8 (0400) and character 9 bit 0 (0001).
    for (int i = 1; i < 10; ++i)
        if (text[i] != '-')
            mode |= quint16(1u << (9 - i));
    return mode;
}

// "yyyy-MM-dd HH:mm:ss", then an optional fraction. Read by hand: a date parser per
// entry would cost a large listing most of its time.
void setTime(EntryDictionary& entry, const QByteArray& text) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || (text.size() > 19 && text[19] != '.'))
        return;
    const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    const QTime clock(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    const QDateTime time(date, clock, Qt::LocalTime);
    if (!date.isValid() || !clock.isValid() || !time.isValid())
        return;
    const qsizetype dot = text.size() > 19 ? 19 : -1;
    // Padding on the right makes the fraction nanoseconds: ".5" becomes "500000000", and a longer
    // fraction is cut to nine digits.
    const QByteArray fraction = dot < 0 ? QByteArray() : (text.mid(dot + 1) + "000000000").left(9);
    entry.setModification(time.toSecsSinceEpoch(), fraction.toInt());
}

// A size as the tool prints it: digits a signed 64-bit value holds. False for anything
// else, which no archive the tool read whole can give.
bool readSize(const QByteArray& text, qint64* size) {
    bool ok = false;
    *size = text.toLongLong(&ok);
    // toLongLong() fails on overflow but accepts a sign, so "+5" and "-0" have to be turned away
    // here.
    return ok && *size >= 0 && !text.startsWith('+') && !text.startsWith('-');
}

EntryDictionary entryFrom(const Record& record, qint32 index, bool* damaged) {
    EntryDictionary entry;
    entry.setIndex(index);
    const QByteArray path = record.value("Path");
    entry.setName(decodeEntryName(path.constData(), path.size()));
    // The first word holds the letter flags and the last the Unix mode string, as in "D
    // drwxr-xr-x". With a single word there is no mode string, and the mode stays unset.
    const QList<QByteArray> attributes = record.value("Attributes").split(' ');
    const QByteArray unix = attributes.size() > 1 ? attributes.last() : QByteArray();
    entry.setDirectory(attributes.value(0).contains('D') || unix.startsWith('d'));
    entry.setLink(unix.startsWith('l'));
    if (const quint16 mode = unixMode(unix))
        entry.setMode(mode);
    qint64 size = 0;
    if (!entry.isDirectory()) {
        // A missing size counts as 0; only one that is present and unreadable is damage. The flag
        // is never reset here, so one bad entry marks the listing for good.
        if (record.value("Size").isEmpty() || readSize(record.value("Size"), &size))
            entry.setSize(size);
        else
            *damaged = true;
    }
    if (!record.value("Packed Size").isEmpty()) {
        if (readSize(record.value("Packed Size"), &size))
            entry.setCompressedSize(size);
        else
            *damaged = true;
    }
    entry.setEncrypted(record.value("Encrypted") == "+");
    setTime(entry, record.value("Modified"));
    if (entry.name().startsWith(u"__MACOSX/") || entry.name() == u"__MACOSX")
        entry.setResourceData(true);
    return entry;
}

// Entries that share a block with another entry lie in a solid block.
void markSolid(SevenZipListing& listing, const QList<QByteArray>& blocks) {
    // Labels "0", "0", "1" and an empty one make the first two entries solid and no others. Both
    // lists must be equally long, as they are indexed together.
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
        // Whatever is flushed before the dashes describes no entry and is dropped.
        // restoreLineBreaks() splits the same output by this rule and refuses the listing if its
        // count of records differs, so the two must change together.
        if (inEntries && record.contains("Path")) {
            listing.entries.append(entryFrom(record, qint32(listing.entries.size()), &listing.damaged));
            const QByteArray crc = record.value("CRC");
            listing.hasCrc.append(!crc.isEmpty());
            listing.crcs.append(crc.toUInt(nullptr, 16));
            blocks.append(record.value("Block"));
        }
        record.clear();
    };
    // Values are taken as printed, blanks included: a name may begin or end with blanks,
    // or be nothing but blanks.
    const std::string_view all(output.constData(), size_t(output.size()));
    for (size_t start = 0; start < all.size();) {
        // Without a final newline, find() gives npos and the minimum ends the last line at the end
        // of the text.
        const size_t end = std::min(all.find('\n', start), all.size());
        const std::string_view line = all.substr(start, end - start);
        const std::string_view bare = trimmed(line);
        start = end + 1;
        if (bare.starts_with("Enter password"))
            listing.encryptedHeaders = true;
        if (bare == "----------") {
            record.clear();
            inEntries = true;
            continue;
        }
        // Tests the line itself, not its trimmed form, so that a line of blanks does not end a
        // record.
        if (line.empty()) {
            flush();
            continue;
        }
        // Splits at the first " = ", so "Path = a = b" keeps the name "a = b".
        const size_t equals = line.find(" = ");
        if (equals != std::string_view::npos && equals > 0)
            record.insert(line.substr(0, equals), line.substr(equals + 3));
        else if (line.ends_with(" ="))
            record.insert(line.substr(0, line.size() - 2), {});
    }
    // The last record may have no blank line after it. After one, the record is already empty and
    // this adds nothing.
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
    // Undoing the final inversion first lets a caller pass the previous result back in: start at
    // 0, feed chunks in order, and the outcome equals one call over all the bytes, as
    // SevenZipPass::read() relies on.
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace platform::reading
