#pragma once

#include <QtGlobal>

#include <memory>

namespace platform::reading {

// A decoder of a compressed file that is faster than libarchive's own filter for it; a
// pass hands libarchive the decoded bytes through its read callback instead.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    // The decoder for the open file `fd` (read with pread here), started; null when
    // libarchive's own filter serves as well, or the decoder would not start.
    static std::unique_ptr<StreamDecoder> forFile(int fd);

    // Decodes up to `max` bytes into `out`, reading the file `fd` forward as needed.
    // Returns the count, 0 at the end of the last stream, -1 on a failure: errnum() and
    // message() then tell it, as libarchive's error would.
    virtual qint64 read(int fd, char* out, qint64 max) = 0;
    // Bytes of the file consumed so far.
    virtual qint64 consumed() const = 0;
    virtual int errnum() const = 0;
    virtual const char* message() const = 0;
};

} // namespace platform::reading
