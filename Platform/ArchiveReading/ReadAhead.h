#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace platform::reading {

// Decodes ahead on a thread of its own, into a ring of blocks, for up to two readers that
// take every block in turn: a tar parser and, while a listing keeps it, the inner tar's
// writer. Each goes at its own pace and a block is filled again once both are past it,
// so a read takes about as long as the slowest of decoding, parsing and writing, not
// their sum. A reader that leaves (or never comes) lets the blocks go by unread. The
// source is called by the decoding thread only, from start() until the ring has ended
// (or the object is gone, which stops and joins the thread first).
class ReadAhead {
public:
    enum Reader { Parser, Writer, readerCount };
    // Decodes up to `max` bytes into `out`: the count, 0 at the end, -1 on a failure.
    using Source = std::function<qint64(char* out, qint64 max)>;
    // Bytes of the archive read so far.
    using Position = std::function<qint64()>;

    static constexpr qint64 defaultBlockSize = 1 << 20;

    ~ReadAhead() {
        stop();
        join();
    }
    // Decodes into blocks of `blockSize` bytes, a multiple of the page size.
    void start(Source source, Position position, qint64 blockSize = defaultBlockSize) {
        blockSize_ = blockSize;
        for (Block& buffer : buffers_) {
            buffer.reset(static_cast<char*>(std::aligned_alloc(pageSize, size_t(blockSize_))));
            if (!buffer)
                throw std::bad_alloc();
        }
        source_ = std::move(source);
        sourcePosition_ = std::move(position);
        thread_ = std::thread([this] { work(); });
    }
    // Ends the decoding and wakes both readers, whose next() then fails.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
    }
    // Waits for the decoding thread (after stop() or the ring's end).
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    bool quitting() const { return quit_; }
    qint64 position() const { return position_; }

    // The reader's next decoded block, valid until its next call: its size, 0 at the
    // end, -1 when the decoding failed (after the blocks decoded before the failure; the
    // source then tells why) or stopped.
    qint64 next(Reader reader, const char** block) {
        std::unique_lock lock(mutex_);
        if (held_[reader]) {
            held_[reader] = false;
            ++released_[reader];
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return quit_ || released_[reader] < produced_ || done_; });
        if (quit_)
            return -1;
        if (released_[reader] == produced_)
            return failed_ ? -1 : 0;
        held_[reader] = true;
        const int slot = int(released_[reader] % ringSize);
        *block = buffers_[slot].get();
        return sizes_[slot];
    }
    // The reader takes no more blocks, and holds none.
    void leave(Reader reader) {
        {
            std::lock_guard lock(mutex_);
            left_[reader] = true;
            held_[reader] = false;
        }
        changed_.notify_all();
    }

private:
    // Eight blocks: the writer keeps close behind the decoding, and reads the blocks
    // while they are still in the processor's cache.
    static constexpr int ringSize = 8;
    // Blocks start on a page: a decoder's copies into them (zstd's) run a fifth faster
    // than into a block a few bytes past one.
    static constexpr size_t pageSize = 4096;
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<char[], Free>;

    // Whether a block is free to fill: every reader still reading is past it.
    bool mayFill() const {
        if (quit_)
            return true;
        for (int r = 0; r < readerCount; ++r) {
            if (!left_[r] && produced_ - released_[r] >= ringSize)
                return false;
        }
        return true;
    }
    bool everyoneLeft() const {
        for (int r = 0; r < readerCount; ++r) {
            if (!left_[r])
                return false;
        }
        return true;
    }
    // Fills one block, reading until it is full or the stream ends or fails (`*failed`):
    // what came before a failure is handed out before the failure.
    qint64 fill(char* out, bool* failed) {
        qint64 size = 0;
        while (size < blockSize_) {
            const qint64 got = source_(out + size, blockSize_ - size);
            if (got <= 0) {
                *failed = got < 0;
                return size;
            }
            size += got;
        }
        return size;
    }
    void work() {
        for (;;) {
            int slot;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return mayFill(); });
                if (quit_ || everyoneLeft())
                    return;
                slot = int(produced_ % ringSize);
            }
            bool failed = false;
            const qint64 got = fill(buffers_[slot].get(), &failed);
            position_ = sourcePosition_();
            std::lock_guard lock(mutex_);
            if (got > 0) {
                sizes_[slot] = got;
                ++produced_;
            }
            failed_ = failed;
            done_ = failed || got < blockSize_;
            changed_.notify_all();
            if (done_)
                return;
        }
    }

    Source source_;
    Position sourcePosition_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 blockSize_ = defaultBlockSize;
    std::array<Block, ringSize> buffers_;
    std::array<qint64, ringSize> sizes_{};
    std::atomic<qint64> position_{0};
    std::atomic<bool> quit_{false};
    qint64 produced_ = 0;                 // blocks decoded so far
    qint64 released_[readerCount] = {};   // blocks each reader is done with
    bool held_[readerCount] = {};         // the reader holds block released_[reader]
    bool left_[readerCount] = {};
    bool done_ = false;
    bool failed_ = false;
};

} // namespace platform::reading
