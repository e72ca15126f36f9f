/*
 * Checks that a monitor for key presses with a local handler can drop an event before a line edit
 * receives it, and that it does so between start and stop but not outside them. The cases type
 * into a real QLineEdit, then compare the text that arrived and the number of handler calls. A
 * monitor built from a global handler must report a null monitor even after start.
 */
#include "Kelvra/window/EventMonitor.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

struct TypedText {
    QLineEdit field;
    TypedText() {
        field.show();
        field.activateWindow();
        field.setFocus();
    }
    QString afterTyping(const QString& text) {
        field.clear();
        QTest::keyClicks(&field, text);
        return field.text();
    }
};

EventMonitor::LocalHandler swallowingSpace(int* seen) {
    // Returning null drops the event and returning it lets it through. The cast relies on the
    // monitors here asking for KeyPress alone, and the counter must outlive the handler that
    // points to it.
    return [seen](QEvent* event) -> QEvent* {
        ++*seen;
        auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_Space ? nullptr : event;
    };
}

TEST(EventMonitor, LocalMonitorSwallowsWhatItsHandlerRefusesUntilStopped) {
    TypedText typing;
    int seen = 0;
    EventMonitor monitor({QEvent::KeyPress}, swallowingSpace(&seen));
    EXPECT_EQ(monitor.monitor(), nullptr);
    EXPECT_EQ(typing.afterTyping("a b"), "a b");
    EXPECT_EQ(seen, 0);

    monitor.start();
    EXPECT_NE(monitor.monitor(), nullptr);
    EXPECT_EQ(typing.afterTyping("a b"), "ab");
    EXPECT_GT(seen, 0);

    monitor.stop();
    monitor.stop(); // harmless
    const int before = seen;
    EXPECT_EQ(typing.afterTyping("a b"), "a b");
    EXPECT_EQ(seen, before);
}

TEST(EventMonitor, ReleaseRemovesTheMonitorAndASecondStartLeavesOne) {
    TypedText typing;
    int seen = 0;
    {
        EventMonitor monitor({QEvent::KeyPress}, swallowingSpace(&seen));
        monitor.start();
        monitor.start();
        EXPECT_EQ(typing.afterTyping(" "), "");
        monitor.stop();
        // Had the first start stayed installed, Space would still be swallowed.
        EXPECT_EQ(typing.afterTyping(" "), " ");
        // Still running when the block ends, so the checks below depend on the destructor and not
        // on a stop call.
        monitor.start();
    }
    const int before = seen;
    EXPECT_EQ(typing.afterTyping(" "), " ");
    EXPECT_EQ(seen, before);
}

TEST(EventMonitor, GlobalMonitorInstallsNothing) {
    EventMonitor monitor({QEvent::KeyPress}, EventMonitor::GlobalHandler([](QEvent*) {}));
    monitor.start();
    EXPECT_EQ(monitor.monitor(), nullptr);
}

} // namespace
