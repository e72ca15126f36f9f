// The launch sequence: the drop window when nothing arrived, and the preferences window.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/shell/GeneralPreferencesViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/PreferencesWindow.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// Serves as the launch's drop-window delay and, times three, as the wait that outlasts it: 50
// against 150.
constexpr int delay = 50;

// Timers fire in the order they fall due, so once a later one has fired the launch's
// drop-window timer has fired too.
void waitPastTheLaunchTimer() {
    bool fired = false;
    QObject context;
    // The launch's timer must already be running when this is called. Both captures are by
    // reference, which works because waitUntil below keeps this frame alive until the callback has
    // run.
    platform::dispatch::after(delay * 3, &context, [&] { fired = true; });
    // A failed ASSERT returns from this helper only; the calling test carries on with its own
    // expectations.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fired; }));
}

TEST(Launch, DropWindowAfterTheDelayWhenIdleInExtractMode) {
    // Stored as 1 first so that the 0 expected below proves a write. Starting from 0, that check
    // would pass even if showing the window left the mode alone.
    platform::UserDefaults::standard().set(platform::keys::appMode, 1);
    ShellHarness shell({.fileDropWindowDelay = delay});
    shell.launch();
    FileDropWindowController* drop = shell.delegate().fileDropWindowController();
    EXPECT_FALSE(drop->isVisible()) << "not before the delay";
    ASSERT_TRUE(testsupport::waitUntil([&] { return drop->isVisible(); }));
    EXPECT_EQ(platform::UserDefaults::standard().integer(platform::keys::appMode), 0);
    EXPECT_EQ(shell.quitCount(), 0);

    // Asked again while it shows: not shown a second time, the mode stays as the user set it.
    platform::UserDefaults::standard().set(platform::keys::appMode, 1);
    // The 1 written just above is the marker: a second run through the showing path would reset it
    // to 0, as the first one did.
    shell.delegate().showFileDropWindowIfIdle();
    EXPECT_EQ(platform::UserDefaults::standard().integer(platform::keys::appMode), 1);
}

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct BusyCase {
    const char* name;
    std::function<void(ShellHarness&)> arrive;
};

class DropWindowNotShownTest : public ::testing::TestWithParam<BusyCase> {};

// The arrival comes after the launch has begun its wait but before that wait ends. A hidden window
// and a mode still at 1 together show that the timer's end did nothing.
TEST_P(DropWindowNotShownTest, WhenSomethingArrivedFirst) {
    platform::UserDefaults::standard().set(platform::keys::appMode, 1);
    ShellHarness shell({.fileDropWindowDelay = delay});
    shell.launch();
    GetParam().arrive(shell);
    // Without this wait the checks below would pass trivially, because the timer would not have
    // fired yet.
    waitPastTheLaunchTimer();
    EXPECT_FALSE(shell.delegate().fileDropWindowController()->isVisible());
    EXPECT_EQ(platform::UserDefaults::standard().integer(platform::keys::appMode), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, DropWindowNotShownTest,
    ::testing::Values(
        BusyCase{"AnArchive", [](ShellHarness& s) { s.delegate().openArchive(s.archive("a.zip")); }},
        BusyCase{"AFinderRequest", [](ShellHarness& s) { s.delegate().setHasHandledFinderURL(true); }},
        BusyCase{"AMainWindow",
                 [](ShellHarness& s) { s.delegate().addMainWindow(QPointF(0, 0), AppMode::compress); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Preferences, EachRequestShowsANewCentredWindowWithTheSamePane) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    MainWindowController* main = app.addMainWindow(QPointF(0, 0), AppMode::ordane);
    GeneralPreferencesViewController* pane = app.generalPreferencesViewController();

    // The main window's own menu item.
    QAction* item = nullptr;
    // The item is found by its localized text. The loop has no break, so if several actions
    // carried that text the last one would be used.
    for (QAction* action : main->window()->findChildren<QAction*>())
        if (action->text() == texts::preferencesMenuItem.text())
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    // A guarded pointer, because the next request may delete this controller; a raw pointer would
    // dangle in the later checks.
    QPointer<platform::PreferencesWindowController> first = app.preferencesWindowController();
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->panes(), QList<platform::PreferencePane*>{pane});

    app.preference_clickWithSender();
    platform::PreferencesWindowController* second = app.preferencesWindowController();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(second->window()->isVisible());
    // The old controller may be gone already or still be waiting for deletion, and either is fine
    // here. The null test has to come first.
    EXPECT_TRUE(first.isNull() || !first->window()->isVisible());
    EXPECT_EQ(second->selectedPane(), pane);
    // The distance compared below is the horizontal plus the vertical offset: 3 and 5 pass at 8, 4
    // and 5 do not.
    const QPoint offCentre = second->window()->frameGeometry().center() -
                             QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred before the window system adds its decoration; that and rounding may shift it.
    EXPECT_LE(offCentre.manhattanLength(), 8) << "centred";

    // From here on a hidden leftover is no longer enough: pending deletions have run, so the
    // pane's view must have survived the end of its former window.
    ShellHarness::settle();
    EXPECT_TRUE(first.isNull()) << "the old window is released";
    EXPECT_TRUE(pane->view()->isVisible()) << "its pane lives on in the new window";
    EXPECT_EQ(pane->view()->window(), second->window());
    EXPECT_EQ(shell.quitCount(), 0);
}

} // namespace
