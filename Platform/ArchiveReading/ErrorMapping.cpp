#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <archive.h>
#include <cerrno>

namespace platform::reading {

namespace {

struct MessageRule {
    const char* fragment; // matched without regard to case
    int code;
};

// Order matters: the first fragment found wins, so narrower texts come first.
const MessageRule messageRules[] = {
    {"cannot be converted", readerror::InvalidEncoding},
    {"encryption support unavailable", readerror::UnsupportedType},
    {"encrypted, but currently not supported", readerror::UnsupportedType},
    {"decryption is unsupported", readerror::UnsupportedType},
    {"passphrase", readerror::InvalidPassword},
    {"wrong password", readerror::InvalidPassword},
    {"password", readerror::InvalidPassword},
    {"crc", readerror::Checksum},
    {"checksum", readerror::Checksum},
    {"unrecognized archive format", readerror::UnknownFileType},
    {"truncated", readerror::BufferBoundary},
    {"premature end", readerror::BufferBoundary},
    {"unexpected end", readerror::BufferBoundary},
    {"unsupported", readerror::UnsupportedType},
    {"not supported", readerror::UnsupportedType},
    {"cannot allocate", readerror::OutOfMemory},
    {"out of memory", readerror::OutOfMemory},
    {"can't allocate", readerror::OutOfMemory},
    {"damaged", readerror::DataCorruption},
    {"corrupt", readerror::DataCorruption},
    {"invalid", readerror::DataCorruption},
    {"bad ", readerror::DataCorruption},
    {"decompression failed", readerror::DataCorruption},
    {"cancel", readerror::Cancelled},
    // The 7zz tool's texts.
    {"cannot open encrypted archive", readerror::InvalidPassword},
    {"can not open the file as archive", readerror::UnknownFileType},
    {"cannot open the file as archive", readerror::UnknownFileType},
    {"data error", readerror::DataCorruption},
    {"break signaled", readerror::Cancelled},
};

} // namespace

int errorNumber(int errnum, const QByteArray& message) {
    const QByteArray text = message.toLower();
    for (const MessageRule& rule : messageRules)
        if (text.contains(rule.fragment))
            return rule.code;
    switch (errnum) {
    case ENOENT:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTDIR:
        return readerror::OpenFile;
    case ENOMEM:
        return readerror::OutOfMemory;
    case ENOSPC:
    case EROFS:
    case EDQUOT:
        return readerror::CreateOutputFile;
    case EEXIST:
        return readerror::FileExists;
    case EILSEQ: // how libarchive reports a malformed archive on Linux
        return readerror::DataCorruption;
    default:
        return readerror::Unknown;
    }
}

int errorNumber(archive* handle) {
    const char* message = archive_error_string(handle);
    return errorNumber(archive_errno(handle), message ? QByteArray(message) : QByteArray());
}

int toolErrorNumber(int exitCode, const QByteArray& errorOutput) {
    const int byText = errorNumber(0, errorOutput);
    if (byText != readerror::Unknown)
        return byText;
    switch (exitCode) {
    case 7:
        return readerror::InvalidParameters;
    case 8:
        return readerror::OutOfMemory;
    case 255:
        return readerror::Cancelled;
    default:
        return readerror::Unknown;
    }
}

} // namespace platform::reading
