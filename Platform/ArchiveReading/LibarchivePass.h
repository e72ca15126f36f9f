#pragma once

#include "Platform/ArchiveReading/Pass.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <archive.h>

namespace platform::reading {

// A forward read through libarchive. Formats come from an explicit list (the catch-all
// would take empty and text files for archives); every compression filter is on.
// Raw mode reads a lone compressed stream as one entry named `rawName`.
class ReadAhead;
class StreamDecoder;

class LibarchivePass : public Pass {
public:
    // Answers libarchive's password requests: the password to hand over, "" for none.
    using PasswordSource = std::function<QString()>;
    // Asked while libarchive works; true ends the read with readerror::Cancelled.
    using StopSource = std::function<bool()>;
    // Hands out the archive's next bytes in place of the file: points `*block` at them
    // and returns their count, 0 at the end, -1 on a failure.
    using ByteSource = std::function<qint64(const char** block)>;

    LibarchivePass(const QString& path, bool raw, const QString& rawName, PasswordSource passwords);
    ~LibarchivePass() override;

    // Opens the file; 0 or an error number. A quick open, for a first look at the
    // file, reads a zip from its front instead of loading its whole directory.
    int open(bool quick = false);
    void setStopSource(StopSource stop) { stop_ = std::move(stop); }
    // Reads the archive's bytes from `source` (before open()): an archive that is being
    // decoded elsewhere, read once, forward, with no seeking. `total` is its size as far
    // as it is known, for total().
    void setByteSource(ByteSource source, qint64 total);
    // Reads a zip made up elsewhere in place of the file (before open()): `source` copies
    // up to `max` of its bytes from `offset` into `out` and returns their count (-1 on a
    // failure), as a file's read at that offset would; the zip is `size` bytes long. Only
    // zip is looked for in it.
    using ImageSource = std::function<qint64(qint64 offset, char* out, qint64 max)>;
    void setZipImage(ImageSource source, qint64 size);
    // Renames each entry as it is read (given its index), for a format whose names are
    // read elsewhere: a zip's directory.
    using NameSource = std::function<void(qint32 index, EntryDictionary& entry)>;
    void setNameSource(NameSource names) { names_ = std::move(names); }
    // The archive is known to be cut short (a zip that has lost its end record): its
    // entries are read as far as they go, and the read then ends as a cut archive's.
    void setCutShort() { cutShort_ = true; }

    int next(EntryDictionary& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    qint64 readView(const char** data, char* scratch, qint64 max) override;
    qint64 skipHole(qint64 max) override;
    QString currentLinkTarget() const override { return linkTarget_; }
    int error() const override { return error_; }
    int damage() const override { return damage_; }
    int failedEntries() const override { return failedEntries_; }
    bool hasChecksums() const override;
    bool checksumFailed() const override { return checksumFailed_; }
    qint64 position() const override;
    qint64 total() const override { return total_; }

    // Whether the file `fd` of `size` bytes holds an ISO 9660 image that ends before its
    // volume: one cut short.
    static bool imageEndsBeforeItsVolume(int fd, qint64 size);

    // What the open archive turned out to be (after the first next()).
    int format() const;
    bool isCompressedStream() const;
    bool hasEncryptedEntries() const;
    // libarchive's message of the last failure, and of the last warning.
    QByteArray message() const { return message_; }
    QByteArray warning() const { return warning_; }

private:
    int openImage();
    static const char* passphrase(archive* handle, void* self);
    static la_ssize_t readFile(archive* handle, void* self, const void** buffer);
    qint64 fetch(archive* handle, const void** buffer);
    void remember(const void* block, qint64 got);
    void forgetInput();
    void keepRecentTail();
    bool inputBytes(qint64 offset, qint64 length, QByteArray* bytes);
    bool extendedHeaders(QByteArray* headers);
    void keepPaxNames(QString* name, QString* target);
    bool tarEndsInsideAHeader() const;
    bool endsBeforeItsVolume();
    bool decodesToItsEnd();
    static la_int64_t skipFile(archive* handle, void* self, la_int64_t request);
    static la_int64_t seekFile(archive* handle, void* self, la_int64_t offset, int whence);
    bool stopRequested() const { return stop_ && stop_(); }
    int fail(int status);
    int nextHeader(archive_entry** raw);
    int fetchBlock();
    qint64 holeAhead();
    int takeBlock();
    int dataFailure(int status);
    void fill(archive_entry* raw, EntryDictionary& entry, bool warned);

    archive* handle_ = nullptr;
    // A gzip, xz or zstd file is decoded here, ahead of libarchive on a thread of its own,
    // and libarchive reads the decoded blocks; both null when libarchive reads the file
    // itself. The thread is stopped before the decoder and the file go.
    std::unique_ptr<StreamDecoder> decoder_;
    std::unique_ptr<ReadAhead> ahead_;
    QString path_;
    bool raw_ = false;
    QString rawName_;
    PasswordSource passwords_;
    StopSource stop_;
    ByteSource source_;
    ImageSource image_;
    qint64 imageAt_ = 0;
    NameSource names_;
    int fd_ = -1;
    bool sparse_ = false; // the file has holes
    QByteArray buffer_;
    QByteArray handedPassword_;
    bool passwordAsked_ = false;
    qint32 index_ = -1;
    qint64 total_ = 0;
    int error_ = 0;
    QByteArray message_;
    QByteArray warning_;
    // After a fatal status libarchive's object takes nothing but close and free.
    bool fatal_ = false;
    bool cancelled_ = false; // a stop request ended a read
    int sourceFailure_ = 0;  // the decoder's code for the failure that ended the input
    // Whether the input has ended, and a copy of it while it is short and read in order.
    bool inputEnded_ = false;
    bool inputKept_ = true;
    QByteArray input_;
    // Where the next byte handed to libarchive lies in its input; the last block handed
    // over, and the end of the one before it.
    qint64 inputAt_ = 0;
    struct {
        const char* block = nullptr;
        qint64 size = 0;
        qint64 at = 0;
        QByteArray tail;
    } recent_;
    bool cutShort_ = false;
    int volumeCut_ = -1; // whether an ISO 9660 image ends before its volume, once known
    int damage_ = 0;
    int failedEntries_ = 0;
    bool checksumFailed_ = false;
    bool atEnd_ = false;
    bool dataFailed_ = false;
    qint64 entrySize_ = -1; // holes run up to it
    bool entryEncrypted_ = false;
    mutable qint64 position_ = 0;
    QString linkTarget_;
    // The entry's current data block.
    const void* block_ = nullptr;
    size_t blockSize_ = 0;
    size_t blockUsed_ = 0;
    qint64 blockOffset_ = 0;
    qint64 produced_ = 0;
    bool dataEnd_ = false;
};

} // namespace platform::reading
