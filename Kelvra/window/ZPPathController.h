#pragma once

#include "Kelvra/window/LivenessToken.h"
#include "Kelvra/window/ZPStack.h"

#include <vector>

// Told after every change of the folder history. An observer may go away before the
// controller: the controller then skips it.
class ZPPathControllerObserver {
public:
    virtual ~ZPPathControllerObserver() = default;
    virtual void pathDidChange() = 0;

    const LivenessToken& livenessToken() const { return livenessToken_; }

private:
    LivenessToken livenessToken_;
};

// The history of the folders entered inside one archive: `forwards` runs from the root
// to the folder shown (on top), `backs` holds the folders left by going back, the most
// recently left on top.
class ZPPathController {
public:
    ZPStack& forwards() { return forwards_; }
    const ZPStack& forwards() const { return forwards_; }
    ZPStack& backs() { return backs_; }
    const ZPStack& backs() const { return backs_; }

    // Observers are not owned; they are told in the order they were added.
    void addObserver(ZPPathControllerObserver* observer);

    void push(const ZPStack::Item& folder);
    // Empties both stacks and tells the observers: no folder is shown.
    void clear();
    void back();
    void forward();

    bool canGoBack() const { return forwards_.count() >= 2; }
    bool canGoForward() const { return backs_.count() >= 1; }

private:
    void notify();

    ZPStack forwards_;
    ZPStack backs_;
    std::vector<WeakRef<ZPPathControllerObserver>> observers_;
};
