#pragma once

#include "Kelvra/engine/Utility.h"

// Utility's access panel, shown through the presenter as an application-modal open
// panel: the answer comes within the call. Main thread only; asked from any other
// thread it shows nothing and answers as a cancel, since no window may be made there.
Utility::PresentPanel modalAccessPanel();
