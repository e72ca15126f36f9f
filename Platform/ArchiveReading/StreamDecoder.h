#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace platform::reading {

// A decoder of a compressed file in place of libarchive's own filter for it (faster, or
// able to run on a thread of its own beside the tar parser); a pass hands libarchive the
// decoded bytes through its read callback instead.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    // The decoder for the open file `fd` (read with pread here), started: gzip, xz and
    // zstd; null for other files (libarchive's own filters read them), or when the
    // decoder would not start.
    static std::unique_ptr<StreamDecoder> forFile(int fd);

    // Decodes up to `max` bytes into `out`, reading the file `fd` forward as needed.
    // Returns the count, 0 at the end of the last stream, -1 on a failure: error() then
    // tells it. What was decoded before a failure is handed out first; the call after
    // it fails.
    virtual qint64 read(int fd, char* out, qint64 max) = 0;
    // Asked before each read of the file; true ends the decoding with readerror::Cancelled.
    // Called on the thread that calls read().
    void setStopSource(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Bytes of the file consumed so far.
    qint64 consumed() const { return consumed_; }
    // Whether it decodes faster than its output can be written to a file, so a copy of
    // the output is best written on a thread of its own.
    virtual bool outpacesWriting() const { return false; }
    // The size of the blocks its output is best handed on in.
    virtual qint64 blockSize() const { return 1 << 20; }
    // The readerror code of the failure that ended the decoding; 0 while none did.
    int error() const { return error_; }

protected:
    // Reads up to `size` bytes of the file `fd` into `into`, counted in consumed_: the
    // count, 0 at the file's end (inputEnd_ then holds), -1 on a failure or a stop.
    qint64 readInput(int fd, char* into, qint64 size);
    // Records the failure `code` for error(); -1, for the caller to return.
    qint64 fail(int code);
    // The same once `decoded` bytes of this call are out: those are returned first.
    qint64 failAfter(qint64 decoded, int code);

    QByteArray input_;
    qint64 consumed_ = 0;
    bool inputEnd_ = false;
    bool finished_ = false;
    int error_ = 0;
    std::function<bool()> stop_;
};

} // namespace platform::reading
