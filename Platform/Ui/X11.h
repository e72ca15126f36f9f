#pragma once

// The few things the window layer asks of the X server directly, beside Qt.

#include <xcb/xcb.h>

namespace platform {

// The application's connection to the X server; null where it has none (another platform,
// offscreen).
xcb_connection_t* x11Connection();

// The atom of `name`, made when the server has none yet; XCB_ATOM_NONE when it does not
// answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace platform
