#pragma once

#include "Kelvra/window/LivenessToken.h"

// What the tool bar's buttons ask of the archive browser. The tool bar does not own its
// delegate and ignores clicks once the delegate is gone.
class FunctionViewDelegate {
public:
    virtual ~FunctionViewDelegate() = default;

    virtual void chooseArchive() = 0;     // Open
    virtual void showInformation() = 0;   // Info
    virtual void chooseDestination() = 0; // Extract To
    virtual void testArchive() = 0;       // Test

    const LivenessToken& livenessToken() const { return livenessToken_; }

private:
    LivenessToken livenessToken_;
};
