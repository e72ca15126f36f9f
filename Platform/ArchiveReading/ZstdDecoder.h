#pragma once

#include "Platform/ArchiveReading/StreamDecoder.h"

#include <QByteArray>

#include <memory>

namespace platform::reading {

// Decodes a zstd file: one frame or several in a row, skippable frames passed over, each
// frame's checksum checked where it has one. A file that ends inside a frame, or holds
// anything but frames after the first, is a failure, never a shorter success.
class ZstdDecoder : public StreamDecoder {
public:
    // Whether the open file `fd` starts with a zstd frame.
    static bool suits(int fd);

    ZstdDecoder();
    ~ZstdDecoder() override;
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    // Makes the decoder ready; false when the library refuses (error() says why).
    bool start();
    qint64 read(int fd, char* out, qint64 max) override;
    // zstd decodes a block into a window of its own and copies it out from there: blocks
    // of a quarter of a MiB stay in the processor's cache from that copy until the reader
    // has copied them on (to the inner tar, or the files extracted), where 1 MiB blocks
    // (a ring of 8 MiB) are fetched from memory again. Listing a 1 GB tar.zst with its
    // inner tar went from 1.10 s to 1.03 s, most of it saved in the writing.
    qint64 blockSize() const override { return 256 << 10; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::reading
