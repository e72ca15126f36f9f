#include "Platform/Ui/SelectionAnswer.h"

#include <cstdint>

namespace platform {

namespace {

bool fitsOneRequest(xcb_connection_t* connection, qsizetype bytes) {
    // The server's limit counts four-byte units and the whole request: its fixed part, the
    // longer length field a big request carries, and the data padded to whole units.
    const uint64_t limit = uint64_t(xcb_get_maximum_request_length(connection)) * 4;
    const uint64_t request =
        sizeof(xcb_change_property_request_t) + 4 + ((uint64_t(bytes) + 3) & ~uint64_t(3));
    return bytes >= 0 && request <= limit;
}

} // namespace

// The notice names the target asked for, refused or not: the requester matches its answer
// by it.
bool answerSelectionRequest(xcb_connection_t* connection, const xcb_selection_request_event_t& request,
                            const QByteArray& bytes) {
    xcb_selection_notify_event_t notice{};
    notice.response_type = XCB_SELECTION_NOTIFY;
    notice.time = request.time;
    notice.requestor = request.requestor;
    notice.selection = request.selection;
    notice.target = request.target;
    notice.property = XCB_NONE;
    const bool sent = !bytes.isEmpty() && fitsOneRequest(connection, bytes.size());
    if (sent) {
        // A requester that names no property takes the answer in the target's.
        notice.property = request.property != XCB_NONE ? request.property : request.target;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, notice.property,
                            request.target, 8, uint32_t(bytes.size()), bytes.constData());
    }
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notice));
    xcb_flush(connection);
    return sent;
}

} // namespace platform
