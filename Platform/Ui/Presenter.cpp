/*
 * Keeps one process-wide override pointer, read afresh on each call; while it is null, a standard
 * presenter built on first use answers.
 */
#include "Platform/Ui/Presenter.h"

#include "Platform/Ui/DialogPresenter.h"

namespace platform {
namespace {

Presenter*& current() {
    static Presenter* installed = nullptr;
    return installed;
}

} // namespace

Presenter& presenter() {
    static DialogPresenter standard;
    return current() ? *current() : standard;
}

Presenter* setPresenter(Presenter* replacement) {
    Presenter* previous = current();
    current() = replacement;
    return previous;
}

} // namespace platform
