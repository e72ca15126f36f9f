#include "Kelvra/engine/RunningWork.h"

#include "Platform/Core/Dispatch.h"

#include <QCoreApplication>

RunningWork::Token::Token(RunningWork* registry, quint64 id)
    : registry_(registry)
    , id_(id) {}

RunningWork::Token::Token(Token&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr))
    , id_(std::exchange(other.id_, 0)) {}

RunningWork::Token& RunningWork::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        release();
        registry_ = std::exchange(other.registry_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

RunningWork::Token::~Token() {
    release();
}

void RunningWork::Token::release() {
    if (registry_ && id_ != 0)
        registry_->end(id_);
    registry_ = nullptr;
    id_ = 0;
}

RunningWork& RunningWork::shared() {
    static RunningWork* registry = [] {
        auto* made = new RunningWork;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *registry;
}

RunningWork::Token RunningWork::begin(const QString& what, Stop stop) {
    std::lock_guard lock(mutex_);
    const quint64 id = nextId_++;
    if (stopping_ && stop)
        stop();
    running_.emplace(id, Work{what, std::move(stop)});
    return Token(this, id);
}

// Under the lock: a token's end waits for a stop under way, so no stop reaches work that
// is gone.
void RunningWork::stopAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& [id, work] : running_)
        if (work.stop)
            work.stop();
}

bool RunningWork::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool RunningWork::isEmpty() const {
    std::lock_guard lock(mutex_);
    return running_.empty();
}

QStringList RunningWork::descriptions() const {
    std::lock_guard lock(mutex_);
    QStringList list;
    for (const auto& [id, work] : running_)
        list.append(work.what);
    return list;
}

void RunningWork::end(quint64 id) {
    bool drainedNow = false;
    // What the stop holds (a reader, say) may be its last owner: it goes after the lock.
    Stop ended;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(id);
        if (found != running_.end()) {
            ended = std::move(found->second.stop);
            running_.erase(found);
            drainedNow = running_.empty();
        }
    }
    ended = nullptr;
    if (!drainedNow)
        return;
    if (platform::dispatch::isMainThread())
        reportDrained();
    else
        QMetaObject::invokeMethod(this, &RunningWork::reportDrained, Qt::QueuedConnection);
}

// Work may have begun again between a worker's end and this turn of the main thread.
void RunningWork::reportDrained() {
    if (isEmpty())
        emit drained();
}
