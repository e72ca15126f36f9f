/*
 * Picks a decoder for a compressed file by probing its descriptor, and gives decoders shared steps
 * for input and failure: readInput fetches and counts file bytes, while fail and failAfter leave
 * the code in error_.
 */
#include "Platform/ArchiveReading/StreamDecoder.h"
#include "Platform/ArchiveReading/GzipDecoder.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/XzDecoder.h"
#include "Platform/ArchiveReading/ZstdDecoder.h"

#include <cerrno>
#include <unistd.h>

namespace platform::reading {

std::unique_ptr<StreamDecoder> StreamDecoder::forFile(int fd) {
    // An xz file whose decoder does not start gives null at once, without trying the later probes.
    if (XzDecoder::isXz(fd)) {
        auto xz = std::make_unique<XzDecoder>(XzDecoder::suits(fd));
        return xz->start() ? std::move(xz) : nullptr;
    }
    if (GzipDecoder::suits(fd))
        return std::make_unique<GzipDecoder>();
    if (ZstdDecoder::suits(fd)) {
        auto zstd = std::make_unique<ZstdDecoder>();
        return zstd->start() ? std::move(zstd) : nullptr;
    }
    return nullptr;
}

// Input comes a block at a time, so a stop is seen within one block's decoding however
// little output the input gives.
qint64 StreamDecoder::readInput(int fd, char* into, qint64 size) {
    if (stop_ && stop_())
        return fail(readerror::Cancelled);
    ssize_t got;
    do
        got = ::read(fd, into, size_t(size));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail(readerror::Unknown);
    // A failed read returns above, leaving inputEnd_ and consumed_ as they were.
    inputEnd_ = got == 0;
    consumed_ += got;
    return got;
}

qint64 StreamDecoder::fail(int code) {
    error_ = code;
    return -1;
}

// With 300 bytes decoded it returns 300 though error_ is already set; with 0 it returns -1.
qint64 StreamDecoder::failAfter(qint64 decoded, int code) {
    fail(code);
    return decoded > 0 ? decoded : -1;
}

} // namespace platform::reading
