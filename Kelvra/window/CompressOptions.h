#pragma once

// The rules of the compress options, apart from the widgets that show them.

#include "Kelvra/engine/ArchiveFormat.h"
#include "Kelvra/engine/CompressionLevel.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// A format's file extension, lower case and without the leading full stop: "7z", "zip",
// "tar", "tar.gz", "tar.xz". The proposed archive name and the saved file take it.
QString fileExtension(ArchiveFormat format);

// What the encryption controls look like for one format and password. A check state of
// none leaves the user's last choice alone.
struct EncryptionOptionStates {
    bool passwordShown = false;
    bool aesShown = false;
    bool aesEnabled = false;
    std::optional<bool> aesChecked;
    QString aesToolTip;
    bool headerShown = false;
    bool headerEnabled = false;
    std::optional<bool> headerChecked;
    bool warningShown = false;
};

EncryptionOptionStates encryptionOptionStates(ArchiveFormat format, bool hasPassword);

// The choices of the two pop-ups by item index; anything out of range (also "nothing
// selected") falls back to ZIP and Normal.
ArchiveFormat formatAtIndex(int index);
CompressionLevel levelAtIndex(int index);
int indexOfFormat(ArchiveFormat format);
int indexOfLevel(CompressionLevel level);

// The item titles of the two pop-ups, in item order.
QStringList formatTitles();
QStringList levelTitles();

// The format whose whole file extension equals the text, ignoring case ("TAR.XZ" finds
// TAR.XZ; "gz" finds nothing).
std::optional<ArchiveFormat> formatForExtension(const QString& extension);

// The name proposed for the new archive: the one source's name without its last
// extension, or "Archive" for none or several, then the format's extension.
QString defaultArchiveName(const QList<QUrl>& sources, ArchiveFormat format);

// "Compress as ZIP to..." and its siblings.
QString compressButtonTitle(ArchiveFormat format);
