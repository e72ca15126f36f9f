/*
 * Builds a lock from a mutex, a held flag and a condition variable: the mutex is taken only
 * briefly, while the flag marks ownership between calls, so a different thread may do the release.
 */
#include "Platform/Core/ConditionLock.h"

#include <chrono>

namespace platform {

int ConditionLock::condition() const {
    std::lock_guard guard(mutex_);
    return condition_;
}

void ConditionLock::lock() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return !held_; });
    held_ = true;
}

void ConditionLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    // Everyone is woken, since waiters may want different conditions and a single wake-up could
    // reach one that cannot proceed.
    changed_.notify_all();
}

void ConditionLock::lockWhenCondition(int condition) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return !held_ && condition_ == condition; });
    held_ = true;
}

bool ConditionLock::lockWhenCondition(int condition, int milliseconds) {
    std::unique_lock guard(mutex_);
    if (!changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [&] { return !held_ && condition_ == condition; }))
        return false;
    held_ = true;
    return true;
}

void ConditionLock::unlockWithCondition(int condition) {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
        condition_ = condition;
    }
    changed_.notify_all();
}

} // namespace platform
