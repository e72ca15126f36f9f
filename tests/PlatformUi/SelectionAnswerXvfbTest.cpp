// A drag's data sent to a program that asked for it, straight over X11: what fits one
// request reaches the requester's property, and what does not is refused, with the
// connection kept. The parent starts a private Xvfb and runs the child under it.

#include "Platform/Ui/SelectionAnswer.h"
#include "Platform/Ui/X11.h"

#include "tests/support/PrivateX.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The next selection notice the requester hears, within a few seconds.
std::optional<xcb_selection_notify_event_t> nextNotice(xcb_connection_t* requester) {
    std::optional<xcb_selection_notify_event_t> notice;
    testsupport::waitUntil([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(requester)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                notice = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            std::free(event);
        }
        return notice.has_value();
    });
    return notice;
}

QByteArray propertyBytes(xcb_connection_t* requester, xcb_window_t window, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            requester,
            xcb_get_property(requester, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024 * 1024),
            nullptr),
        &std::free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Runs only in the child, under the private X server.
TEST(SelectionAnswer, DISABLED_child) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(xcb_connect(nullptr, nullptr),
                                                                       &xcb_disconnect);
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> requester(xcb_connect(nullptr, nullptr),
                                                                           &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(owner.get()), 0);
    ASSERT_EQ(xcb_connection_has_error(requester.get()), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(requester.get())).data;
    const xcb_window_t window = xcb_generate_id(requester.get());
    xcb_create_window(requester.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_flush(requester.get());

    xcb_selection_request_event_t request{};
    request.response_type = XCB_SELECTION_REQUEST;
    request.time = XCB_CURRENT_TIME;
    request.requestor = window;
    request.selection = platform::internAtom(owner.get(), "XdndSelection");
    request.target = platform::internAtom(owner.get(), "text/uri-list");
    request.property = platform::internAtom(owner.get(), "KELVRA_DRAG_DATA");

    // The server's limit, in bytes, for a whole request: data this long cannot go in one.
    const qsizetype limit = qsizetype(xcb_get_maximum_request_length(owner.get())) * 4;
    const struct {
        const char* name;
        QByteArray bytes;
        bool sent;
    } cases[] = {
        {"a few URLs", "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n", true},
        {"more than one request carries", QByteArray(limit, 'u'), false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::answerSelectionRequest(owner.get(), request, c.bytes), c.sent);
        ASSERT_EQ(xcb_connection_has_error(owner.get()), 0);
        const std::optional<xcb_selection_notify_event_t> notice = nextNotice(requester.get());
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->target, request.target);
        EXPECT_EQ(notice->selection, request.selection);
        EXPECT_EQ(notice->property, c.sent ? request.property : xcb_atom_t(XCB_NONE));
        if (c.sent) {
            EXPECT_EQ(propertyBytes(requester.get(), window, request.property), c.bytes);
        }
    }
}

TEST(SelectionAnswer, dataPastTheServersRequestLimitIsRefusedAndTheConnectionLives) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("SelectionAnswer.DISABLED_child");
}

} // namespace
