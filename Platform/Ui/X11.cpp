/*
 * Gets the X server connection from Qt and resolves atom names over it, waiting for the server's
 * reply.
 */
#include "Platform/Ui/X11.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace platform {

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create a missing atom. The reply is heap memory the caller must
    // free, and freeing null does nothing.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace platform
