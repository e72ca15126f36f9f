/*
 * Holds the rules of the compress options: the order of formats and levels, which encryption
 * controls show, and what name and button title go with a format. Titles and lookups in both
 * directions walk the same two case lists, so item n of a pop-up and case n stay the same choice.
 * The functions keep no state; CompressView reads its controls, calls in here and applies the
 * answer.
 */
#include "Kelvra/window/CompressOptions.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressSources.h"

namespace {

// Gives the position of the first match, or -1 when the value is not in the list, which is also
// Qt's index for no selection.
template <typename Cases> int indexIn(const Cases& cases, typename Cases::value_type value) {
    for (int i = 0; i < int(cases.size()); ++i) {
        if (cases[i] == value)
            return i;
    }
    return -1;
}

} // namespace

QString fileExtension(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::sevenZip:
        return QStringLiteral("7z");
    case ArchiveFormat::zip:
        return QStringLiteral("zip");
    case ArchiveFormat::tar:
        return QStringLiteral("tar");
    case ArchiveFormat::tarGzip:
        return QStringLiteral("tar.gz");
    case ArchiveFormat::tarXz:
        return QStringLiteral("tar.xz");
    }
    return {};
}

// aesChecked and headerChecked start unset and are filled only where the rules dictate them. ZIP
// with a password leaves both unset, so the boxes keep the user's ticks; 7z with a password sets
// AES to true and still leaves the header box alone.
EncryptionOptionStates encryptionOptionStates(ArchiveFormat format, bool hasPassword) {
    const bool sevenZip = format == ArchiveFormat::sevenZip;
    EncryptionOptionStates states;
    states.passwordShown = sevenZip || format == ArchiveFormat::zip;
    states.aesShown = states.passwordShown;
    states.headerShown = sevenZip;
    states.headerEnabled = sevenZip && hasPassword;
    states.warningShown = sevenZip && hasPassword;
    // 7z always encrypts with AES-256, so the box only reports it; elsewhere it is a choice.
    states.aesEnabled = !sevenZip && hasPassword;
    states.aesToolTip = sevenZip ? texts::sevenZipAlwaysUsesAes256 : texts::enterPasswordToEnableAes256;
    if (sevenZip)
        states.aesChecked = hasPassword;
    // Runs last and for every format, so without a password both boxes are forced off, not just
    // disabled.
    if (!hasPassword) {
        states.aesChecked = false;
        states.headerChecked = false;
    }
    return states;
}

ArchiveFormat formatAtIndex(int index) {
    const auto& cases = archiveFormatAllCases();
    return index >= 0 && index < int(cases.size()) ? cases[index] : ArchiveFormat::zip;
}

CompressionLevel levelAtIndex(int index) {
    const auto& cases = compressionLevelAllCases();
    return index >= 0 && index < int(cases.size()) ? cases[index] : CompressionLevel::normal;
}

int indexOfFormat(ArchiveFormat format) {
    return indexIn(archiveFormatAllCases(), format);
}

int indexOfLevel(CompressionLevel level) {
    return indexIn(compressionLevelAllCases(), level);
}

QStringList formatTitles() {
    QStringList titles;
    for (ArchiveFormat format : archiveFormatAllCases())
        titles.append(rawValue(format));
    return titles;
}

QStringList levelTitles() {
    QStringList titles;
    for (CompressionLevel level : compressionLevelAllCases()) {
        switch (level) {
        case CompressionLevel::fast:
            titles.append(texts::fast);
            break;
        case CompressionLevel::normal:
            titles.append(texts::normal);
            break;
        case CompressionLevel::maximum:
            titles.append(texts::maximum);
            break;
        }
    }
    return titles;
}

std::optional<ArchiveFormat> formatForExtension(const QString& extension) {
    for (ArchiveFormat format : archiveFormatAllCases()) {
        if (fileExtension(format).compare(extension, Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

QString defaultArchiveName(const QList<QUrl>& sources, ArchiveFormat format) {
    // Several sources, or none, leave the base empty and take the fallback below; a lone photo.png
    // gives photo, and so photo.zip for ZIP.
    QString base = sources.size() == 1 ? sourceBaseName(sources.front()) : QString();
    // The file system's root has no name to lend.
    if (base.isEmpty() || base.contains(u'/'))
        base = texts::archive;
    return base + u'.' + fileExtension(format);
}

QString compressButtonTitle(ArchiveFormat format) {
    return texts::fill(texts::compressAsTo, rawValue(format));
}
