#pragma once

#include <atomic>

// A request to stop a running creation, made on any thread and seen by the worker both as
// a flag (between steps) and as a readable descriptor (while it waits on a tool's output).
// Once requested it stays requested.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    bool isRequested() const { return requested_.load(); }
    // Becomes readable once a stop is requested; never read, so it stays readable.
    int descriptor() const { return fd_; }

private:
    std::atomic<bool> requested_{false};
    int fd_ = -1;
};
