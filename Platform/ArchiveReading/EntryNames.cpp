#include "Platform/ArchiveReading/EntryNames.h"

#include <QFileInfo>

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
    if (length == 0 || length > left)
        return 0;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

} // namespace

QString decodeEntryName(const char* bytes, qsizetype size) {
    if (!bytes)
        return {};
    if (size < 0)
        size = qsizetype(std::strlen(bytes));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    QString name;
    name.reserve(size);
    qsizetype runStart = 0;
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

QByteArray nameBytes(const QString& name) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name.at(at).unicode();
        if (unit < escapeBase + 0x80 || unit > escapeBase + 0xFF)
            continue;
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
    return nameBytes(path) == path.toUtf8();
}

QString innerNameFor(const QString& archivePath, bool contentIsTar) {
    QString name = QFileInfo(archivePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (contentIsTar && !name.contains(u".tar"))
        name += u".tar";
    return name;
}

} // namespace platform::reading
