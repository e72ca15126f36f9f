#pragma once

#include <QByteArray>
#include <QString>

struct archive;

namespace platform::reading {

// The one place where libarchive's failures become error numbers (the stream decoders
// of our own give theirs as numbers already). `errnum` is the failure's errno
// (libarchive's archive_errno) and `message` its text. The errno decides first; the
// text, with its quoted names taken out, only where the errno is too coarse (libarchive
// reports most format faults as "miscellaneous").
int errorNumber(int errnum, const QByteArray& message);

// The same for the last failure of a libarchive handle.
int errorNumber(archive* handle);

} // namespace platform::reading

namespace platform::reading {

// The same for the 7zz tool: its exit code and its error output, in which the archive's
// path (given) is no reason either.
int toolErrorNumber(int exitCode, const QByteArray& errorOutput, const QString& archivePath = {});

} // namespace platform::reading
