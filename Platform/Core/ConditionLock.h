#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// A lock that carries an integer condition: a thread can wait for the lock *and* a
// given condition, and release it while setting a new one. Used to park a worker until
// the main thread has an answer for it.
class ConditionLock {
public:
    explicit ConditionLock(int condition = 0) : condition_(condition) {}
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    int condition() const;
    void lock();
    void unlock();
    // Blocks until the lock is free and its condition equals `condition`.
    void lockWhenCondition(int condition);
    // As lockWhenCondition, giving up after `milliseconds`; true when the lock was taken.
    bool lockWhenCondition(int condition, int milliseconds);
    void unlockWithCondition(int condition);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int condition_;
};

} // namespace platform
