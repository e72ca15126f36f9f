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

    // Makes the decoder ready; false when the library refuses (message() says why).
    bool start();
    qint64 read(int fd, char* out, qint64 max) override;
    qint64 consumed() const override { return consumed_; }
    int errnum() const override { return errnum_; }
    const char* message() const override { return message_.constData(); }

private:
    qint64 fail(int errnum, const QByteArray& message);
    struct State;
    std::unique_ptr<State> state_;
    QByteArray input_;
    qint64 consumed_ = 0;
    bool inputEnd_ = false;
    bool finished_ = false;
    int errnum_ = 0;
    QByteArray message_;
};

} // namespace platform::reading
