#pragma once

#include <QtGlobal>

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
    // Returns the count, 0 at the end of the last stream, -1 on a failure: errnum() and
    // message() then tell it, as libarchive's error would.
    virtual qint64 read(int fd, char* out, qint64 max) = 0;
    // Bytes of the file consumed so far.
    virtual qint64 consumed() const = 0;
    // Whether it decodes faster than its output can be written to a file, so a copy of
    // the output is best written on a thread of its own.
    virtual bool outpacesWriting() const { return false; }
    // The size of the blocks its output is best handed on in.
    virtual qint64 blockSize() const { return 1 << 20; }
    virtual int errnum() const = 0;
    virtual const char* message() const = 0;
};

} // namespace platform::reading
