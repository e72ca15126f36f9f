#pragma once

#include <QString>
#include <optional>

// The extension of a path: the text after the last full stop of its last component
// (trailing slashes ignored), empty when there is none. "a.tar.gz" gives "gz".
QString pathExtension(const QString& path);

// The system's description of the file type of a name, judged by its last extension
// only (the file is never read). None for a name without extension or an extension
// that names no known type.
std::optional<QString> fileTypeDescription(const QString& path);

// An entry's time (seconds since 1970) as "yyyy-MM-dd HH:mm:ss" in local time.
QString formattedDate(qint64 secondsSince1970);

// The application's name as shown in texts: the first non-empty of the display name,
// the executable's name, the name, and the localized "Pextor".
QString appDisplayName();
QString appDisplayName(const QString& displayName, const QString& executableName, const QString& name);
