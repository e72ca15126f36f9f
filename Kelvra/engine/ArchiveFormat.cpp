/*
 * Turns archive formats into their text and back, with the switch as the only place that spells
 * the names. A new format needs a case there and an entry in the list, or its text will not be
 * read back.
 */
#include "Kelvra/engine/ArchiveFormat.h"

QString rawValue(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::sevenZip:
        return QStringLiteral("7Z");
    case ArchiveFormat::zip:
        return QStringLiteral("ZIP");
    case ArchiveFormat::tar:
        return QStringLiteral("TAR");
    case ArchiveFormat::tarGzip:
        return QStringLiteral("TAR.GZ");
    case ArchiveFormat::tarXz:
        return QStringLiteral("TAR.XZ");
    }
    return {};
}

std::optional<ArchiveFormat> archiveFormatFromRawValue(const QString& text) {
    // "TAR.GZ" matches on the fourth pass; "tar.gz" matches nothing and falls through to no
    // format.
    for (ArchiveFormat format : archiveFormatAllCases())
        if (rawValue(format) == text)
            return format;
    return std::nullopt;
}

const std::array<ArchiveFormat, 5>& archiveFormatAllCases() {
    static constexpr std::array<ArchiveFormat, 5> all = {ArchiveFormat::sevenZip, ArchiveFormat::zip,
                                                         ArchiveFormat::tar, ArchiveFormat::tarGzip,
                                                         ArchiveFormat::tarXz};
    return all;
}
