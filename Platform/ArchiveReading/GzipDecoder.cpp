#include "Platform/ArchiveReading/GzipDecoder.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <algorithm>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr qsizetype inputSize = 1 << 20;
// Not the end of the input, and not one of the decoder's own codes: the file ends inside a
// member.
constexpr int truncated = 1;

bool gzipMagic(const uint8_t* bytes) {
    return bytes[0] == 0x1f && bytes[1] == 0x8b;
}

} // namespace

struct GzipDecoder::State {
    inflate_state isal;
};

bool GzipDecoder::suits(int fd) {
    uint8_t head[3];
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && gzipMagic(head) && head[2] == 8;
}

GzipDecoder::GzipDecoder()
    : state_(std::make_unique<State>()) {
    input_ = QByteArray(inputSize, Qt::Uninitialized);
    isal_inflate_init(&state_->isal);
    state_->isal.crc_flag = ISAL_GZIP;
}

GzipDecoder::~GzipDecoder() = default;

// The codes libarchive's gzip filter ends with; a member whose CRC or length is wrong is
// a checksum failure.
int GzipDecoder::codeFor(int status) {
    switch (status) {
    case truncated:
        return readerror::BufferBoundary;
    case ISAL_INCORRECT_CHECKSUM:
        return readerror::Checksum;
    case ISAL_UNSUPPORTED_METHOD:
        return readerror::UnsupportedType;
    default:
        return readerror::DataCorruption;
    }
}

// Keeps the bytes not decoded yet at the front and reads more behind them.
bool GzipDecoder::refill(int fd) {
    inflate_state& s = state_->isal;
    if (s.avail_in > 0)
        std::memmove(input_.data(), s.next_in, s.avail_in);
    const qint64 got = readInput(fd, input_.data() + s.avail_in, input_.size() - s.avail_in);
    if (got < 0)
        return false;
    s.next_in = reinterpret_cast<uint8_t*>(input_.data());
    s.avail_in += uint32_t(got);
    return true;
}

// After a member: another one, or the end. False on a read failure.
bool GzipDecoder::nextMember(int fd) {
    inflate_state& s = state_->isal;
    while (s.avail_in < 2 && !inputEnd_)
        if (!refill(fd))
            return false;
    if (s.avail_in < 2 || !gzipMagic(s.next_in)) {
        finished_ = true;
        return true;
    }
    uint8_t* in = s.next_in;
    const uint32_t available = s.avail_in;
    uint8_t* out = s.next_out;
    const uint32_t room = s.avail_out;
    isal_inflate_reset(&s);
    s.crc_flag = ISAL_GZIP;
    s.next_in = in;
    s.avail_in = available;
    s.next_out = out;
    s.avail_out = room;
    return true;
}

qint64 GzipDecoder::read(int fd, char* out, qint64 max) {
    if (error_)
        return -1;
    inflate_state& s = state_->isal;
    s.next_out = reinterpret_cast<uint8_t*>(out);
    s.avail_out = uint32_t(std::min<qint64>(max, 1 << 30));
    const uint32_t room = s.avail_out;
    const auto decoded = [&] { return qint64(room - s.avail_out); };
    while (s.avail_out > 0 && !finished_) {
        if (s.block_state == ISAL_BLOCK_FINISH) {
            if (!nextMember(fd))
                return failAfter(decoded(), error_);
            continue;
        }
        const uint32_t before = s.avail_out;
        if (const int status = isal_inflate(&s); status < 0)
            return failAfter(decoded(), codeFor(status));
        if (s.block_state == ISAL_BLOCK_FINISH || s.avail_out == 0)
            continue;
        // The input ran out before the member's end.
        if (inputEnd_ && s.avail_out == before)
            return failAfter(decoded(), codeFor(truncated));
        if (!inputEnd_ && !refill(fd))
            return failAfter(decoded(), error_);
    }
    return decoded();
}

} // namespace platform::reading
