/*
 * Hands out move-only tokens, each tied to an entry in running_ by its id; dropping a token erases
 * that entry, and the erase that empties the map emits drained().
 */
#include "Kelvra/shell/RunningWork.h"

#include "Platform/Core/Dispatch.h"

RunningWork::Token::Token(RunningWork* registry, quint64 id)
    : registry_(registry)
    , id_(id) {}

RunningWork::Token::Token(Token&& other) noexcept
    : registry_(other.registry_)
    , id_(other.id_) {
    other.registry_.clear();
    other.id_ = 0;
}

RunningWork::Token& RunningWork::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The work already held ends first; overwriting its id would leave an entry that no token
        // could erase.
        release();
        registry_ = other.registry_;
        id_ = other.id_;
        other.registry_.clear();
        other.id_ = 0;
    }
    return *this;
}

RunningWork::Token::~Token() {
    release();
}

void RunningWork::Token::release() {
    // registry_ is a QPointer, so a token that outlives the registry finds null here and skips the
    // call.
    if (registry_ && id_ != 0)
        registry_->end(id_);
    registry_.clear();
    id_ = 0;
}

RunningWork::RunningWork(QObject* parent)
    : QObject(parent) {}

RunningWork::Token RunningWork::begin(const QString& what) {
    Q_ASSERT(platform::dispatch::isMainThread());
    const quint64 id = nextId_++;
    running_.emplace(id, what);
    return Token(this, id);
}

QStringList RunningWork::descriptions() const {
    QStringList list;
    for (const auto& [id, what] : running_)
        list.append(what);
    return list;
}

void RunningWork::end(quint64 id) {
    Q_ASSERT(platform::dispatch::isMainThread());
    // erase returns 0 for an unknown id, so such a call does not emit drained() on a map that was
    // already empty.
    if (running_.erase(id) && running_.empty())
        emit drained();
}
