/*
 * Checks that preference panes outlive the windows that show them, and that the toolbar, pane
 * selection and Escape key behave. A window controller borrows its panes: it takes a pane's view
 * into its window and must let go of it undamaged when it is destroyed. The panes are locals
 * declared before the controllers, so they are destroyed last. A pane that counts its loads and
 * guards its label shows whether its view was kept or rebuilt.
 */
#include "Platform/Ui/PreferencesWindow.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The label is a child of the pane's view, so its guarded pointer turns null as soon as the view
// is deleted.
class LabelPane : public platform::PreferencePane {
public:
    LabelPane(const QString& identifier, const QString& text) {
        setViewIdentifier(identifier);
        setToolbarItemLabel(text);
        text_ = text;
    }
    QPointer<QLabel> label;
    int loads = 0;

protected:
    void viewDidLoad() override {
        ++loads;
        // The text was stored by the constructor because the view is built later, on first use.
        // Asking for the view here returns the one just loaded.
        label = new QLabel(text_, view());
    }

private:
    QString text_;
};

TEST(PreferencesWindow, RebuiltWindowsKeepThePaneAndItsControls) {
    LabelPane general(QStringLiteral("GeneralPreferences"), QStringLiteral("General"));
    auto first = std::make_unique<platform::PreferencesWindowController>(
        QList<platform::PreferencePane*>{&general}, QStringLiteral("Kelvra"));
    first->showWindow();
    QPointer<QWidget> view = general.view();
    ASSERT_TRUE(general.label);

    // The order the application follows: the old window is closed and dropped, then a new
    // one is built from the same pane. Twice.
    for (int round = 0; round < 2; ++round) {
        first->close();
        // Dropped explicitly, because the assignment below would build the new window before
        // destroying the old one. That order has its own test.
        first.reset();
        ASSERT_TRUE(view) << "round " << round;
        ASSERT_TRUE(general.label) << "round " << round;
        first = std::make_unique<platform::PreferencesWindowController>(
            QList<platform::PreferencePane*>{&general}, QStringLiteral("Kelvra"));
        first->showWindow();
        // The same widget, not an equal one: controls and what they hold stay as the user left
        // them.
        EXPECT_EQ(general.view(), view.data());
        EXPECT_TRUE(first->window()->isAncestorOf(view));
    }
    // Three windows have shown the pane by now, and its view was loaded for the first alone.
    EXPECT_EQ(general.loads, 1);
}

TEST(PreferencesWindow, ANewWindowTakesThePaneFromOneStillOpen) {
    LabelPane general(QStringLiteral("GeneralPreferences"), QStringLiteral("General"));
    auto older = std::make_unique<platform::PreferencesWindowController>(
        QList<platform::PreferencePane*>{&general}, QStringLiteral("Kelvra"));
    // Moves the pane's view out of the older window while that one still exists.
    auto newer = std::make_unique<platform::PreferencesWindowController>(
        QList<platform::PreferencePane*>{&general}, QStringLiteral("Kelvra"));
    // The older window no longer holds the view, so its end must not delete the view or detach it
    // from the newer window.
    older.reset();
    ASSERT_TRUE(general.label);
    EXPECT_TRUE(newer->window()->isAncestorOf(general.view()));
}

TEST(PreferencesWindow, ToolbarShowsOneItemPerPaneAndSwitchesPanes) {
    LabelPane general(QStringLiteral("GeneralPreferences"), QStringLiteral("General"));
    LabelPane advanced(QStringLiteral("AdvancedPreferences"), QStringLiteral("Advanced"));
    platform::PreferencesWindowController controller({&general, &advanced}, QStringLiteral("Kelvra"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Kelvra"));
    auto* toolbar = controller.window()->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    ASSERT_EQ(toolbar->actions().size(), 2);
    EXPECT_EQ(toolbar->actions()[1]->text(), QStringLiteral("Advanced"));
    // The first pane in the list is selected without any click.
    EXPECT_EQ(controller.selectedPane(), &general);

    // Does what a click on the item does, so the selection and the check marks have to change
    // together.
    toolbar->actions()[1]->trigger();
    EXPECT_EQ(controller.selectedPane(), &advanced);
    EXPECT_TRUE(toolbar->actions()[1]->isChecked());
    EXPECT_FALSE(toolbar->actions()[0]->isChecked());
    // An unknown identifier is reported by the result and leaves the selection as it was.
    EXPECT_FALSE(controller.selectPane(QStringLiteral("Missing")));
    EXPECT_EQ(controller.selectedPane(), &advanced);
}

} // namespace

namespace {

// Escape closes the window as its close button does; an open pop-up takes Escape first.
TEST(PreferencesWindow, EscapeClosesTheWindowOnceNoPopUpTakesIt) {
    LabelPane general(QStringLiteral("GeneralPreferences"), QStringLiteral("General"));
    // Asking for the view here loads it before there is a window. The view owns the combo box.
    auto* choice = new QComboBox(general.view());
    choice->addItems({QStringLiteral("Preview"), QStringLiteral("Extract")});
    platform::PreferencesWindowController controller({&general}, QStringLiteral("Kelvra"));
    controller.showWindow();
    QWidget* window = controller.window();
    // Focus and key handling depend on an active window, so the test goes no further without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    choice->setFocus();

    choice->showPopup();
    // The key must not be sent before the list is up, or it would not test the pop-up at all.
    ASSERT_TRUE(testsupport::waitUntil([&] { return choice->view()->isVisible(); }));
    // Goes to the list inside the pop-up, which closes itself and keeps the key from the window.
    QTest::keyClick(choice->view(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !choice->view()->isVisible(); }));
    EXPECT_TRUE(window->isVisible()) << "the pop-up took it";

    // The pop-up may have taken activation with it, so the window is made active again before the
    // second key.
    window->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
    // With its list closed the combo box has no use for Escape, so the key passes on to the window
    // and closes it.
    QTest::keyClick(choice, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
