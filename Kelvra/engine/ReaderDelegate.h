#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// The common base of the reader's delegates: it ties a delegate to the runs it is set on,
// so the reader's worker never calls a delegate that is gone.
//
// Destroying a delegate detaches it: a call already under way is waited for, and every
// later call finds nobody (a password request is refused, a report is dropped). A class
// whose answers use its own members detaches first thing in its destructor, before those
// members go; one that makes a worker wait on the main thread releases it before that.
class ReaderDelegate {
public:
    ReaderDelegate() = default;
    virtual ~ReaderDelegate() { detachFromReaders(); }
    ReaderDelegate(const ReaderDelegate&) = delete;
    ReaderDelegate& operator=(const ReaderDelegate&) = delete;

    struct Link {
        std::mutex mutex;
        std::condition_variable idle;
        bool attached = true;
        int calls = 0;
    };
    const std::shared_ptr<Link>& readerLink() const { return link_; }

    // One call into a delegate: entered only while the delegate is attached, and counted
    // until it returns, so a detaching delegate waits for it.
    class Call {
    public:
        explicit Call(std::shared_ptr<Link> link)
            : link_(std::move(link)) {
            std::lock_guard lock(link_->mutex);
            entered_ = link_->attached;
            if (entered_)
                ++link_->calls;
        }
        ~Call() {
            if (!entered_)
                return;
            std::lock_guard lock(link_->mutex);
            if (--link_->calls == 0)
                link_->idle.notify_all();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        std::shared_ptr<Link> link_;
        bool entered_ = false;
    };

protected:
    // Waits for a call under way to return and refuses all later ones. Idempotent.
    void detachFromReaders() {
        std::unique_lock lock(link_->mutex);
        link_->attached = false;
        link_->idle.wait(lock, [this] { return link_->calls == 0; });
    }

private:
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};

// A reader's hold on one delegate: set and cleared on any thread, called on the worker.
template <typename Delegate> class DelegateSlot {
public:
    void set(Delegate* delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        link_ = delegate ? delegate->readerLink() : nullptr;
    }
    Delegate* get() const {
        std::lock_guard lock(mutex_);
        return delegate_;
    }
    // Runs `call` with the delegate while it is attached; false when there is none.
    template <typename Call> bool call(Call&& call) const {
        Delegate* delegate;
        std::shared_ptr<ReaderDelegate::Link> link;
        {
            std::lock_guard lock(mutex_);
            delegate = delegate_;
            link = link_;
        }
        if (!delegate)
            return false;
        const ReaderDelegate::Call entered(std::move(link));
        if (!entered)
            return false;
        call(delegate);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Delegate* delegate_ = nullptr;
    std::shared_ptr<ReaderDelegate::Link> link_;
};
