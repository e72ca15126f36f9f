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
    bool outpacesWriting() const override { return true; }

private:
    struct State;
    bool refill(int fd);
    bool nextMember(int fd);
    static int codeFor(int status);
    std::unique_ptr<State> state_;
};

} // namespace platform::reading
