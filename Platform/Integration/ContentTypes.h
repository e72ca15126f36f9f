#pragma once

// In place of uniform type identifiers, content types are MIME types from the shared MIME
// database, matched by file-name extension only (the file itself is never read). The
// catch-all "application/octet-stream" that the database answers for unknown extensions
// means "no type" here, and aliases are always turned into the canonical name.

#include <QString>
#include <QStringList>

namespace platform {

// The type of files with this extension (with or without the leading dot); empty for none.
QString contentTypeForExtension(const QString& extension);
// Every type the desktop gives names ending in this extension or in a longer one that
// starts with it: "tar" gives the tar type and those of "*.tar.gz", "*.tar.xz" ...; the
// plain extension's own type first. Empty when the database knows none.
QStringList contentTypesForExtension(const QString& extension);
// The database's description of the type ("Zip archive"); empty when it has none.
QString contentTypeDescription(const QString& contentType);
// The canonical name of a type or alias; a name the database does not know stays as
// given (scheme handlers, for one, are not in the database). Empty for the catch-all.
QString canonicalContentType(const QString& contentType);

} // namespace platform
