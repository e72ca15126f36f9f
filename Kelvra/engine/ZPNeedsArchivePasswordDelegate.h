#pragma once

#include "Kelvra/engine/ReaderDelegate.h"

#include <QString>

// Asked by the archive reader, on the thread that runs its operation, when the archive
// needs a password. It may block that thread until the user has answered; it must never
// be called on the main thread. An empty answer means "no password": a refusal.
class ZPNeedsArchivePasswordDelegate : public virtual ReaderDelegate {
public:
    virtual QString needsPassword() = 0;
};
