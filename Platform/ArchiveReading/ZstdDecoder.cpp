#include "Platform/ArchiveReading/ZstdDecoder.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <cstring>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace platform::reading {

namespace {

constexpr qsizetype inputSize = 1 << 20;
// Windows up to 2 GiB, as long-distance archives are written with: the window a frame
// asks for is allocated only up to the frame's own size where it tells it.
constexpr int windowLogMax = 31;

// The codes libarchive's zstd filter ends with: a wrong checksum is a checksum failure,
// a frame it cannot decode is damage.
int codeFor(size_t status) {
    switch (ZSTD_getErrorCode(status)) {
    case ZSTD_error_memory_allocation:
        return readerror::OutOfMemory;
    case ZSTD_error_checksum_wrong:
        return readerror::Checksum;
    case ZSTD_error_version_unsupported:
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_parameter_unsupported:
        return readerror::UnsupportedType;
    default:
        return readerror::DataCorruption;
    }
}

} // namespace

struct ZstdDecoder::State {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{nullptr, 0, 0};
    // The answer of the last call that moved anything: 0 when a frame has just ended.
    size_t pending = 0;
    ~State() { ZSTD_freeDCtx(context); }
};

bool ZstdDecoder::suits(int fd) {
    unsigned char head[4];
    static const unsigned char magic[4] = {0x28, 0xb5, 0x2f, 0xfd};
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
           std::memcmp(head, magic, sizeof magic) == 0;
}

ZstdDecoder::ZstdDecoder()
    : state_(std::make_unique<State>()) {}

ZstdDecoder::~ZstdDecoder() = default;

bool ZstdDecoder::start() {
    if (!state_->context) {
        fail(readerror::OutOfMemory);
        return false;
    }
    const size_t set = ZSTD_DCtx_setParameter(state_->context, ZSTD_d_windowLogMax, windowLogMax);
    if (ZSTD_isError(set)) {
        fail(codeFor(set));
        return false;
    }
    input_.resize(inputSize);
    return true;
}

// A file that ends inside a frame is truncation.
qint64 ZstdDecoder::read(int fd, char* out, qint64 max) {
    if (error_)
        return -1;
    if (finished_)
        return 0;
    ZSTD_inBuffer& in = state_->in;
    ZSTD_outBuffer output{out, size_t(max), 0};
    while (output.pos < output.size) {
        if (in.pos == in.size && !inputEnd_) {
            const qint64 got = readInput(fd, input_.data(), input_.size());
            if (got < 0)
                return failAfter(qint64(output.pos), error_);
            in = {input_.constData(), size_t(got), 0};
        }
        const size_t before = output.pos, taken = in.pos;
        const size_t status = ZSTD_decompressStream(state_->context, &output, &in);
        if (ZSTD_isError(status))
            return failAfter(qint64(output.pos), codeFor(status));
        // A call that moves nothing answers for a frame yet to come, not for the last.
        const bool moved = output.pos != before || in.pos != taken;
        if (moved)
            state_->pending = status;
        // No input left and nothing more to flush: the file ends here, at a frame's end
        // or inside one.
        if (inputEnd_ && in.pos == in.size && !moved) {
            if (state_->pending != 0)
                return failAfter(qint64(output.pos), readerror::BufferBoundary);
            finished_ = true;
            break;
        }
    }
    return qint64(output.pos);
}

} // namespace platform::reading
