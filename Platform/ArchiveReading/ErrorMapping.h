#pragma once

#include <QByteArray>

struct archive;

namespace platform::reading {

// The one place where the reading backends' failures become error numbers. `errnum` is
// the failure's errno (libarchive's archive_errno) and `message` its text; the text
// decides where the errno is too coarse (libarchive reports most format faults as
// "miscellaneous").
int errorNumber(int errnum, const QByteArray& message);

// The same for the last failure of a libarchive handle.
int errorNumber(archive* handle);

} // namespace platform::reading

namespace platform::reading {

// The same for the 7zz tool: its exit code and its error output.
int toolErrorNumber(int exitCode, const QByteArray& errorOutput);

} // namespace platform::reading
