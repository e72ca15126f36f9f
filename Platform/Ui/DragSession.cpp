#include "Platform/Ui/DragSession.h"

#include "Platform/Ui/SelectionAnswer.h"
#include "Platform/Ui/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <cstdlib>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

QString atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
    const QString name = reply ? QString::fromLatin1(xcb_get_atom_name_name(reply),
                                                     xcb_get_atom_name_name_length(reply))
                               : QString();
    std::free(reply);
    return name;
}

// The requests for the drag's selection that Qt's drag would leave unanswered, taken from
// the event stream while the drag runs.
class EarlyRequests : public QAbstractNativeEventFilter {
public:
    EarlyRequests(xcb_connection_t* connection, const QMimeData* data)
        : connection_(connection)
        , data_(data)
        , selection_(internAtom(connection, "XdndSelection"))
        , status_(internAtom(connection, "XdndStatus")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~EarlyRequests() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        answer(false);
    }
    EarlyRequests(const EarlyRequests&) = delete;
    EarlyRequests& operator=(const EarlyRequests&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

    // Ends the watch. After a drop, what the drop's target asked for gets the data (made
    // now, if it is made on demand); everything else held is refused.
    void answer(bool dropped);

private:
    bool take(const xcb_selection_request_event_t& request);
    bool sameClient(xcb_window_t a, xcb_window_t b) const;

    xcb_connection_t* connection_;
    QPointer<const QMimeData> data_;
    xcb_atom_t selection_;
    xcb_atom_t status_;
    xcb_window_t target_ = XCB_NONE; // the window the drag talks to, from its last status
    std::vector<xcb_selection_request_event_t> held_;
    bool watching_ = true;
};

bool EarlyRequests::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (!watching_ || type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* status = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (status->type == status_ && status->format == 32)
            target_ = status->data.data32[0];
        return false;
    }
    case XCB_SELECTION_REQUEST:
        return take(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
    default:
        return false;
    }
}

// Requests with a time, or from the window the drag talks to, are Qt's: it matches them
// to its drag or to a drop it has made.
bool EarlyRequests::take(const xcb_selection_request_event_t& request) {
    if (request.selection != selection_ || request.time != XCB_CURRENT_TIME || request.requestor == target_)
        return false;
    if (data_ && data_->formats().contains(atomName(connection_, request.target)))
        held_.push_back(request);
    else
        answerSelectionRequest(connection_, request, {});
    return true;
}

void EarlyRequests::answer(bool dropped) {
    watching_ = false;
    for (const xcb_selection_request_event_t& request : std::exchange(held_, {})) {
        QByteArray bytes;
        if (dropped && data_ && sameClient(request.requestor, target_))
            bytes = data_->data(atomName(connection_, request.target));
        answerSelectionRequest(connection_, request, bytes);
    }
}

// The windows of one program share the base of their identifiers.
bool EarlyRequests::sameClient(xcb_window_t a, xcb_window_t b) const {
    const uint32_t base = ~xcb_get_setup(connection_)->resource_id_mask;
    return b != XCB_NONE && (a & base) == (b & base);
}

} // namespace

Qt::DropAction execDrag(QDrag* drag, Qt::DropActions actions, Qt::DropAction defaultAction) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return drag->exec(actions, defaultAction);
    EarlyRequests early(connection, drag->mimeData());
    const Qt::DropAction action = drag->exec(actions, defaultAction);
    early.answer(action != Qt::IgnoreAction);
    return action;
}

// Qt's own idea of the buttons comes from the events its windows got, and goes stale while
// modal windows come and go (a prompt, a sheet) under a held button: the server knows.
bool isDragButtonHeld() {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return QGuiApplication::mouseButtons() & Qt::LeftButton;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const bool held = reply && (reply->mask & XCB_BUTTON_MASK_1);
    std::free(reply);
    return held;
}

} // namespace platform
