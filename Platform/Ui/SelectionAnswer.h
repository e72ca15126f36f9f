#pragma once

// One answer to a request for a selection this program owns, given over X11's protocol
// directly: the drag's requests that Qt's own selection code leaves unanswered
// (Platform/Ui/DragSession.cpp).

#include <QByteArray>
#include <xcb/xcb.h>

namespace platform {

// Puts `bytes` in the requester's property in one request and tells the requester; empty
// bytes refuse. Bytes that one request to the server cannot carry are refused too: a
// longer request makes the library close the connection, and with it the program.
// Returns whether the bytes went.
bool answerSelectionRequest(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                            const QByteArray& bytes);

} // namespace platform
