#include "Platform/ArchiveReading/XzDecoder.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <lzma.h>
#include <thread>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr qsizetype inputSize = 1 << 20;
constexpr uint64_t memoryCap = uint64_t(1) << 30; // what libarchive's own decoder allows
std::atomic<int> configuredThreads{0};
const unsigned char xzMagic[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr uint32_t stopCheckMs = 100;

int threadCount() {
    const int configured = configuredThreads.load();
    if (configured > 0)
        return configured;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
}

} // namespace

struct XzDecoder::Stream {
    lzma_stream lzma = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&lzma); }
};

void XzDecoder::setThreads(int threads) {
    configuredThreads = std::max(0, threads);
}

int XzDecoder::threads() {
    return threadCount();
}

// Stream header (12 bytes), then the first block's header: its size byte (0 would be the
// index of an empty stream) and its flags, whose two high bits say the compressed and
// uncompressed sizes are recorded, as a multi-threaded encoder always does.
bool XzDecoder::suits(int fd) {
    if (threadCount() < 2)
        return false;
    unsigned char head[14];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return false;
    if (std::memcmp(head, xzMagic, sizeof xzMagic) != 0 || head[12] == 0)
        return false;
    return (head[13] & 0xc0) == 0xc0;
}

bool XzDecoder::isXz(int fd) {
    unsigned char head[sizeof xzMagic];
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
           std::memcmp(head, xzMagic, sizeof xzMagic) == 0;
}

XzDecoder::XzDecoder(bool threaded)
    : stream_(std::make_unique<Stream>())
    , threaded_(threaded) {}

XzDecoder::~XzDecoder() = default;

bool XzDecoder::start() {
    if (!threaded_) {
        const lzma_ret status = lzma_stream_decoder(&stream_->lzma, memoryCap, LZMA_CONCATENATED);
        if (status != LZMA_OK) {
            fail(codeFor(status));
            return false;
        }
        input_.resize(inputSize);
        return true;
    }
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    options.threads = uint32_t(threadCount());
    options.memlimit_stop = memoryCap;
    options.memlimit_threading = std::min<uint64_t>(lzma_physmem() / 4, memoryCap);
    // A call that waits on the threads returns now and then, for a stop to be seen.
    options.timeout = stopCheckMs;
    const lzma_ret status = lzma_stream_decoder_mt(&stream_->lzma, &options);
    if (status != LZMA_OK) {
        fail(codeFor(status));
        return false;
    }
    input_.resize(inputSize);
    return true;
}

// The codes libarchive's own xz filter ends with: damaged data of a block is the block's
// check failing, input that stops short is truncation.
int XzDecoder::codeFor(int status) {
    switch (status) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return readerror::OutOfMemory;
    case LZMA_DATA_ERROR:
        return readerror::Checksum;
    case LZMA_BUF_ERROR:
        return readerror::BufferBoundary;
    default:
        return readerror::DataCorruption;
    }
}

qint64 XzDecoder::read(int fd, char* out, qint64 max) {
    if (error_)
        return -1;
    if (finished_)
        return 0;
    lzma_stream& lzma = stream_->lzma;
    lzma.next_out = reinterpret_cast<uint8_t*>(out);
    lzma.avail_out = size_t(max);
    const auto decoded = [&] { return max - qint64(lzma.avail_out); };
    while (lzma.avail_out > 0) {
        if (lzma.avail_in == 0 && !inputEnd_) {
            const qint64 got = readInput(fd, input_.data(), input_.size());
            if (got < 0)
                return failAfter(decoded(), error_);
            lzma.next_in = reinterpret_cast<const uint8_t*>(input_.constData());
            lzma.avail_in = size_t(got);
        }
        const size_t room = lzma.avail_out, input = lzma.avail_in;
        const lzma_ret status = lzma_code(&lzma, inputEnd_ ? LZMA_FINISH : LZMA_RUN);
        if (status == LZMA_STREAM_END) {
            finished_ = true;
            break;
        }
        if (status != LZMA_OK)
            return failAfter(decoded(), codeFor(status));
        if (lzma.avail_out == room && lzma.avail_in == input && stop_ && stop_())
            return failAfter(decoded(), readerror::Cancelled);
    }
    return decoded();
}

} // namespace platform::reading
