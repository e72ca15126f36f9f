#pragma once

#include <QString>
#include <optional>

// Reading install codes out of image files and their names.
namespace tracking {

// A code fit to be stored and put into a link as it is: 1 to 1,024 characters of
// A-Z, a-z, 0-9, "*", "-", ".", "_", "+", "/" and "=".
bool isSafeCode(const QString& code);

// The file number of a name such as "Setup_nt12345.dmg": the ASCII digits after the first
// "_nt", up to the last "." when one follows them.
std::optional<QString> fileNumber(const QString& fileName);

// The code in the trailer before the image's own last 512 bytes: the code, the tag
// "axzkjyg", then its length as 8 bytes big-endian (1 to 4095). Only bytes inside the file
// are read; the text ends at its first zero byte and must be valid UTF-8.
std::optional<QString> trailerCode(const QString& path);

// The file name of the address a download was saved from (the user.xdg.origin.url
// attribute).
std::optional<QString> originFileName(const QString& path);

// The file behind a loop device, read below the device root.
std::optional<QString> loopBackingFile(const QString& bsdName);

} // namespace tracking
