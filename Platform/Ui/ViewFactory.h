#pragma once

#include <type_traits>
#include <utility>

namespace platform {

// A view whose subclasses build their children in `addSubViews` and lay them out in
// `addConstraints`. A C++ constructor cannot reach a subclass's overrides, so the
// hooks run from `setup`, which `make` calls once the object is fully built.
class TwoPhaseView {
public:
    virtual ~TwoPhaseView() = default;

    virtual void setup() {
        addSubViews();
        addConstraints();
    }
    virtual void addSubViews() {}
    virtual void addConstraints() {}
};

// Creates a view; for a two-phase view its hooks have run when this returns.
template <class View, class... Args> View* make(Args&&... args) {
    auto* view = new View(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<TwoPhaseView, View>)
        static_cast<TwoPhaseView*>(view)->setup();
    return view;
}

} // namespace platform
