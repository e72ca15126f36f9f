/*
 * Turns raw name bytes into QString and back. decodeEntryName() keeps runs of valid UTF-8 as text
 * and maps every other byte to a lone low surrogate; nameBytes() undoes that, and the path and URL
 * helpers rest on it. zipEntryName() first chooses between the Unicode path field, UTF-8 and
 * CP437. fromSevenZipName() moves the 7z tool's own escapes into the same range, so later code
 * meets one kind of escape.
 */
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace platform::reading {

namespace {

constexpr char16_t escapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at `p` (overlong forms and surrogates refused), 0
// when there is none.
int sequenceLength(const unsigned char* p, qsizetype left) {
    const unsigned char lead = p[0];
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Checking `left` first keeps the loop below inside the buffer when a sequence is cut off at
    // the end.
    if (length == 0 || length > left)
        return 0;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3
    // A9 starts as 3 and ends as 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF decodes to 0x2F, below the 0x80 a two-byte form must reach, and is refused. Refusing
    // surrogates protects the escapes: ED B3 A9 would otherwise read as U+DCE9, the same as a
    // stray byte E9.
    const bool valid = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

constexpr char16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

QString fromCp437(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes[i]);
        text[i] = QChar(byte < 0x80 ? char16_t(byte) : cp437High[byte - 0x80]);
    }
    return text;
}

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = sequenceLength(p + at, bytes.size() - at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// Version 1, then the CRC-32 of the header's name, then the name in UTF-8.
bool unicodePathFits(QByteArrayView field, QByteArrayView name) {
    if (field.size() < 5 || field[0] != 1)
        return false;
    quint32 stored = 0;
    // The CRC is stored low byte first, so the loop runs from byte 4 down to 1: 78 56 34 12 gives
    // 0x12345678.
    for (int i = 4; i >= 1; --i)
        stored = (stored << 8) | quint8(field[i]);
    return stored == crc32(0, name.data(), name.size());
}

} // namespace

QString zipEntryName(QByteArrayView name, bool utf8Flag, quint8 host, QByteArrayView unicodePath) {
    constexpr quint8 unixHost = 3, macHost = 19;
    const bool fromUnix = host == unixHost || host == macHost;
    QString text;
    // A field whose CRC matches wins over the header's own bytes. The 5 skips version and CRC,
    // whose presence unicodePathFits() has already checked.
    if (!utf8Flag && unicodePathFits(unicodePath, name))
        text = decodeEntryName(unicodePath.data() + 5, unicodePath.size() - 5);
    else if (utf8Flag || fromUnix || isValidUtf8(name))
        text = decodeEntryName(name.data(), name.size());
    else
        text = fromCp437(name);
    // Done after decoding, so it covers all three sources: "a\b" becomes "a/b", while from a Unix
    // or Mac host the backslash is part of the name.
    if (!fromUnix)
        text.replace(u'\\', u'/');
    return text;
}

QString decodeEntryName(const char* bytes, qsizetype size) {
    if (!bytes)
        return {};
    if (size < 0)
        size = qsizetype(std::strlen(bytes));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    QString name;
    name.reserve(size);
    qsizetype runStart = 0;
    // Valid bytes only extend the current run; a bad byte flushes the run and is appended as its
    // escape. For 61 E9 62 that is "a", U+DCE9, then "b" after the loop.
    for (qsizetype at = 0; at < size;) {
        if (const int length = sequenceLength(p + at, size - at)) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes + runStart, at - runStart);
        name += QChar(char16_t(escapeBase + p[at]));
        runStart = ++at;
    }
    if (runStart == 0)
        return QString::fromUtf8(bytes, size);
    name += QString::fromUtf8(bytes + runStart, size - runStart);
    return name;
}

// A low surrogate right after a high one is half of a real character (💩 is U+D83D
// U+DCA9); only a lone one is an escaped byte.
bool isEscapedNameByte(QStringView name, qsizetype at) {
    const char16_t unit = name[at].unicode();
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF && (at == 0 || !name[at - 1].isHighSurrogate());
}

QByteArray nameBytes(const QString& name) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (!isEscapedNameByte(name, at))
            continue;
        const char16_t unit = name.at(at).unicode();
        bytes += QStringView(name).mid(runStart, at - runStart).toUtf8();
        bytes += char(unit - escapeBase);
        runStart = at + 1;
    }
    if (runStart == 0)
        return name.toUtf8();
    bytes += QStringView(name).mid(runStart).toUtf8();
    return bytes;
}

bool textNamesExactly(const QString& path) {
    // toUtf8() cannot write a lone surrogate and puts a replacement there, where nameBytes() puts
    // the byte, so the two differ exactly when an escape is present.
    return nameBytes(path) == path.toUtf8();
}

QUrl fileUrlOf(const QString& path) {
    if (textNamesExactly(path))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + nameBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString fromSevenZipName(const QString& name) {
    constexpr char16_t sevenZipBase = 0xEF00;
    const auto isByte = [](QChar unit) { return unit.unicode() >= sevenZipBase + 0x80 && unit.unicode() <= sevenZipBase + 0xFF; };
    if (std::none_of(name.cbegin(), name.cend(), isByte))
        return name;
    QString bytes = name;
    // U+EFE9 becomes U+DCE9, for example; other units stay.
    for (QChar& unit : bytes)
        if (isByte(unit))
            unit = QChar(char16_t(escapeBase + (unit.unicode() - sevenZipBase)));
    return bytes;
}

bool isResourceName(const QString& name) {
    // The slash in the prefix keeps a name such as "__MACOSXfiles" out.
    return name == u"__MACOSX" || name.startsWith(u"__MACOSX/");
}

QString innerNameFor(const QString& archivePath, bool contentIsTar) {
    QString name = QFileInfo(archivePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension here, so ".gz" stays ".gz" instead of
    // becoming empty.
    if (dot > 0)
        name.truncate(dot);
    if (contentIsTar && !name.contains(u".tar"))
        name += u".tar";
    return name;
}

} // namespace platform::reading
