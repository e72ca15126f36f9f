/*
 * Maps libarchive errors and the 7zz tool's failures to the reader's error numbers. For
 * libarchive, errno is tried first, then the message against an ordered table of fragments that
 * both sources share; the tool's exit code decides only when its text does not. Quoted names are
 * taken out of a text before matching, because an archive called "crc.zip" must not look like a
 * checksum failure.
 */
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <QFileInfo>

#include <archive.h>
#include <cerrno>

namespace platform::reading {

namespace {

// Fragments must be written in lower case: byMessage() lowers the message, not the table.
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
    {"wrong size", readerror::VerificationFailed},
    // libarchive's xz filter's word for a block whose data or check does not match.
    {"corrupted input data", readerror::Checksum},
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

// Errors whose errno says all; the message is not read for them.
int byErrno(int errnum) {
    switch (errnum) {
    case ECANCELED:
        return readerror::Cancelled;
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
    // 0 lets the message decide; EILSEQ also lands here.
    default:
        return 0;
    }
}

// Messages hold names (of the archive, of entries) between quotes; a name is not a reason.
QByteArray withoutQuotedNames(const QByteArray& message) {
    QByteArray text;
    text.reserve(message.size());
    for (qsizetype at = 0; at < message.size(); ++at) {
        const char open = message[at];
        // A backquote is closed by an apostrophe, as in `name'; the other two quotes close
        // themselves.
        const char close = open == '`' ? '\'' : open;
        const qsizetype end =
            (open == '\'' || open == '"' || open == '`') ? message.indexOf(close, at + 1) : -1;
        // A quote with no partner is kept as text, which lets the "can't allocate" rule match.
        // Otherwise `at` jumps to the closing quote and the loop's ++at steps past it.
        if (end < 0)
            text += open;
        else
            at = end;
    }
    return text;
}

int byMessage(const QByteArray& message) {
    const QByteArray text = withoutQuotedNames(message).toLower();
    // Table order decides, not the position in the message: "CRC failed, wrong password?" gives
    // InvalidPassword, since that rule stands before "crc".
    for (const MessageRule& rule : messageRules)
        if (text.contains(rule.fragment))
            return rule.code;
    return 0;
}

} // namespace

int errorNumber(int errnum, const QByteArray& message) {
    if (const int code = byErrno(errnum))
        return code;
    // EILSEQ with "Truncated input" gives BufferBoundary here, so the fallback below sees only
    // texts that no rule knows.
    if (const int code = byMessage(message))
        return code;
    // EILSEQ is how libarchive reports a malformed archive on Linux.
    return errnum == EILSEQ ? readerror::DataCorruption : readerror::Unknown;
}

int errorNumber(archive* handle) {
    const char* message = archive_error_string(handle);
    // libarchive gives null when it holds no text; the empty message matches no rule and errno
    // alone decides.
    return errorNumber(archive_errno(handle), message ? QByteArray(message) : QByteArray());
}

int toolErrorNumber(int exitCode, const QByteArray& errorOutput, const QString& archivePath) {
    // The tool prints the archive's path without quotes.
    QByteArray output = errorOutput;
    if (!archivePath.isEmpty()) {
        // The full path goes first: with the file name first, "/crc/a.7z" would become
        // "/crc/'archive'" and leave "crc" to match. The quotes in the replacement make
        // byMessage() drop it.
        output.replace(nameBytes(archivePath), "'archive'");
        output.replace(nameBytes(QFileInfo(archivePath).fileName()), "'archive'");
    }
    if (const int byText = byMessage(output))
        return byText;
    // Codes not listed, 0 included, give Unknown, so call this only for a run already known to
    // have failed.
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
