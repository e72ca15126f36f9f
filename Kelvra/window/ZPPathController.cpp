#include "Kelvra/window/ZPPathController.h"

#include <algorithm>

void ZPPathController::addObserver(ZPPathControllerObserver* observer) {
    if (observer)
        observers_.emplace_back(observer);
}

void ZPPathController::push(const ZPStack::Item& folder) {
    forwards_.push(folder);
    backs_.items().clear();
    notify();
}

void ZPPathController::clear() {
    forwards_.items().clear();
    backs_.items().clear();
    notify();
}

void ZPPathController::back() {
    if (!canGoBack())
        return;
    backs_.push(forwards_.pop());
    notify();
}

void ZPPathController::forward() {
    if (!canGoForward())
        return;
    forwards_.push(backs_.pop());
    notify();
}

void ZPPathController::notify() {
    // Observers that are gone are dropped first, so the list does not grow with every
    // page that once watched this history. Indexing (not iterators) lets an observer add
    // another one while it is being told; the newcomer is told from the next change on.
    std::erase_if(observers_, [](const auto& observer) { return !observer; });
    const size_t count = observers_.size();
    for (size_t i = 0; i < count; ++i) {
        if (auto* observer = observers_[i].get())
            observer->pathDidChange();
    }
}
