#pragma once

#include "Platform/ArchiveReading/StreamDecoder.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace platform::reading {

// Decodes an xz file, for a pass that hands libarchive the decoded bytes through its read
// callback. A file written in several blocks (any multi-threaded xz encoder's output) is
// decoded on several threads; a file written as one block gains nothing from threads
// (suits() says no) and is decoded on one, the caller's, as libarchive's filter would.
//
// Memory is bounded: past a quarter of the machine's memory (at most 1 GiB) the
// decoder works on fewer threads, down to one, rather than failing.
class XzDecoder : public StreamDecoder {
public:
    // Whether the open file `fd` (at any position; it is read with pread) is an xz
    // stream whose first block records its sizes, which is what lets blocks be decoded
    // side by side.
    static bool suits(int fd);
    // The threads a decoder uses: 0 (the default) for one per processor; 1 keeps
    // suits() from ever saying yes, so every xz file goes through the plain decoder.
    static void setThreads(int threads);
    static int threads();
    // Whether the open file `fd` starts like an xz stream, of any kind.
    static bool isXz(int fd);

    // `threaded`: on several threads (for a file suits() takes), else the plain decoder.
    explicit XzDecoder(bool threaded = true);
    ~XzDecoder() override;
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    // Starts the decoder; false when liblzma refuses (error() says why).
    bool start();
    qint64 read(int fd, char* out, qint64 max) override;
    bool outpacesWriting() const override { return threaded_; }

private:
    static int codeFor(int status);
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool threaded_ = true;
};

} // namespace platform::reading
