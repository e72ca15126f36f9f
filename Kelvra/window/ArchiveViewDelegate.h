#pragma once

#include "Kelvra/window/LivenessToken.h"

// What the archive bar asks of the browser: its title button stands for "open another
// archive". The bar does not own its delegate and ignores clicks once it is gone.
class ArchiveViewDelegate {
public:
    virtual ~ArchiveViewDelegate() = default;

    virtual void chooseArchive() = 0;

    const LivenessToken& livenessToken() const { return livenessToken_; }

private:
    LivenessToken livenessToken_;
};
