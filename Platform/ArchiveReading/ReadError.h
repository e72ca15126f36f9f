#pragma once

// The archive-reading library's error numbers. Every call that can fail returns one of
// these as a plain int (0 is success), so callers can hand them on unchanged as the
// reader's result codes; the messages shown for them live in the engine's text table.
namespace platform::readerror {

enum Code : int {
    Ok = 0,
    Unknown = 1,               // a failure the library cannot name
    BufferBoundary = 2,        // input ended inside a record (truncated archive)
    CreateOutputFile = 3,      // a file could not be written
    InvalidParameters = 4,     // a call made in a state that does not allow it
    OutOfMemory = 5,
    DataCorruption = 6,        // the compressed data cannot be decoded
    UnsupportedType = 7,       // a format, method or encryption there is no decoder for
    ResourceNotFound = 8,      // an entry dictionary names no entry of this archive
    ExtractionError = 9,       // writing failed for another reason
    UnknownFileType = 10,      // the file is not an archive
    OpenFile = 11,             // the file cannot be opened (missing, no permission)
    FileSkipped = 12,          // the run finished but refused or skipped entries
    Cancelled = 13,            // the delegate asked the run to stop
    FileExists = 14,           // the target path is taken
    InvalidPassword = 15,      // a password is needed and none or a wrong one was given
    CreateFolder = 16,         // a folder could not be made
    Checksum = 17,             // an entry's checksum is wrong
    VerificationFailed = 18,
    DiskStructure = 19,        // the archive's directory is damaged
    UnknownDataFormat = 20,
    EmptyFile = 21,            // the file has no bytes at all
    UnknownFileSystem = 22,
    FolderExists = 23,
    BufferLength = 24,
    InvalidEncoding = 25,      // an entry name is not valid text
    CreateSymlink = 26,        // a symbolic link could not be made
};

} // namespace platform::readerror
