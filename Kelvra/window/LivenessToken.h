#pragma once

#include <memory>

// Lets a holder keep a non-owning pointer to an object and ask, before each call,
// whether the object still exists. The object embeds a token; the holder keeps the
// token's watch next to the raw pointer. A copy of the object gets a token of its own,
// so a watch never follows a copy.
class LivenessToken {
public:
    LivenessToken() = default;
    LivenessToken(const LivenessToken&) {}
    LivenessToken& operator=(const LivenessToken&) { return *this; }

    std::weak_ptr<const void> watch() const { return alive_; }

private:
    std::shared_ptr<const void> alive_ = std::make_shared<char>(0);
};

// A non-owning reference that knows when its object is gone. `T` must offer
// `livenessToken()`. Main thread only: the check and the call are not atomic.
template <typename T> class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* object)
        : object_(object)
        , watch_(object ? object->livenessToken().watch() : std::weak_ptr<const void>()) {}

    // The object, or nullptr once it has been destroyed (or was never set).
    T* get() const { return watch_.expired() ? nullptr : object_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* object_ = nullptr;
    std::weak_ptr<const void> watch_;
};
