#pragma once

#include "Platform/ArchiveReading/StreamDecoder.h"

#include <QByteArray>

#include <memory>

namespace platform::reading {

// Decodes a gzip file (one member or several in a row) with a deflate decoder several
// times as fast as zlib's, checking each member's CRC and length as it ends. What
// follows the last member without a gzip header of its own is ignored, as gzip does.
class GzipDecoder : public StreamDecoder {
public:
    // Whether the open file `fd` starts like a gzip member.
    static bool suits(int fd);

    GzipDecoder();
    ~GzipDecoder() override;
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    qint64 read(int fd, char* out, qint64 max) override;
    qint64 consumed() const override { return consumed_; }
    bool outpacesWriting() const override { return true; }
    int errnum() const override { return errnum_; }
    const char* message() const override { return message_; }

private:
    struct State;
    bool refill(int fd);
    bool nextMember(int fd);
    qint64 fail(int status);
    std::unique_ptr<State> state_;
    QByteArray input_;
    qint64 consumed_ = 0;
    bool inputEnd_ = false;
    bool finished_ = false;
    int errnum_ = 0;
    const char* message_ = "";
};

} // namespace platform::reading
