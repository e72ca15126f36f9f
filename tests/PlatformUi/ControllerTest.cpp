/*
 * Checks the life cycle of view controllers, window controllers and views with construction hooks:
 * when a view is built, who deletes whom, and how often a close is reported. Small subclasses
 * record the calls they receive, and guarded pointers turn null when an object is deleted, which
 * is how ownership is observed. Scopes inside the tests end the owners early so that their effects
 * can be checked.
 */
#include "Platform/Ui/ViewController.h"
#include "Platform/Ui/ViewFactory.h"
#include "Platform/Ui/WindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

class RecordingController : public ViewController {
public:
    QStringList calls;
    bool customView = false;

protected:
    // With customView off no view is set here, and the controller must still come up with a
    // default one.
    void loadView() override {
        calls << "loadView";
        if (customView)
            setView(new QLabel("custom"));
    }
    // The nested request works only if the view counts as loaded before this hook runs; otherwise
    // the two would call each other without end.
    void viewDidLoad() override {
        calls << "viewDidLoad";
        // Asking for the view again while it is being set up must not load it twice.
        view();
    }
};

TEST(ViewControllerTest, ViewIsBuiltOnFirstUseThenTheHookRunsOnce) {
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "custom view" : "default view");
        RecordingController controller;
        controller.customView = custom;
        EXPECT_FALSE(controller.isViewLoaded());
        EXPECT_TRUE(controller.calls.isEmpty());

        QWidget* view = controller.view();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(controller.view(), view);
        // Two requests from outside and one from within the hook have been made by now, yet each
        // step is listed once.
        EXPECT_EQ(controller.calls, (QStringList{"loadView", "viewDidLoad"}));
        // Only the custom view is a label, so the cast tells which of the two was built.
        EXPECT_EQ(qobject_cast<QLabel*>(view) != nullptr, custom);
    }
}

TEST(ViewControllerTest, ChildrenFollowTheirParentAndOwnViewsGoWithThem) {
    QPointer<ViewController> child = new ViewController;
    QPointer<QWidget> childView = child->view();
    {
        ViewController parent;
        parent.addChildViewController(child);
        // Adding the same child again must not list it twice, or the parent would later handle it
        // twice.
        parent.addChildViewController(child);
        EXPECT_EQ(parent.childViewControllers(), QList<ViewController*>{child.data()});
        EXPECT_EQ(child->parentViewController(), &parent);

        ViewController other;
        other.addChildViewController(child);
        EXPECT_TRUE(parent.childViewControllers().isEmpty()) << "a child has one parent";
        // Removal detaches the child without deleting it, as the next line still uses it.
        child->removeFromParentViewController();
        EXPECT_EQ(child->parentViewController(), nullptr);
        // Handed back to the parent so that the end of this scope deletes the child, and the child
        // its view.
        parent.addChildViewController(child);
    }
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(childView.isNull());

    // A view embedded in a widget that is deleted first does not take the controller along.
    ViewController embedded;
    auto* host = new QWidget;
    // The host now owns the view and deletes it. The controller has to notice, or it would keep a
    // dangling pointer and delete the view a second time.
    embedded.view()->setParent(host);
    delete host;
    EXPECT_FALSE(embedded.isViewLoaded());
}

class ClosingController : public WindowController {
public:
    using WindowController::WindowController;
    int willClose = 0;

protected:
    void windowWillClose() override { ++willClose; }
};

// Closing may begin at the controller, the widget, the native window or the keyboard. Each route
// must end in exactly one call of the hook.
TEST(WindowControllerTest, WillCloseRunsForEveryKindOfClose) {
    struct Case {
        const char* name;
        std::function<void(ClosingController&)> close;
    };
    const Case cases[] = {
        {"controller", [](ClosingController& c) { c.close(); }},
        {"window", [](ClosingController& c) { c.window()->close(); }},
        {"user",
         [](ClosingController& c) {
             QCloseEvent event;
             // Sent to the native window, as the window system does for a click on the close
             // button. The handle exists because the window has been shown.
             QCoreApplication::sendEvent(c.window()->windowHandle(), &event);
         }},
        {"Ctrl+W",
         [](ClosingController& c) {
             c.window()->activateWindow();
             // A shortcut reaches only an active window. A failure here leaves just this function,
             // and the count checked by the caller then fails as well.
             ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
             QTest::keySequence(c.window(), QKeySequence::Close);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, so the count starts at 0.
        ClosingController controller(new QWidget);
        controller.showWindow();
        ASSERT_TRUE(controller.window()->isVisible());
        c.close(controller);
        EXPECT_EQ(controller.willClose, 1);
        // The window is hidden but still there after a close; it goes with its controller.
        EXPECT_FALSE(controller.window()->isVisible());
    }
}

TEST(WindowControllerTest, OwnsItsWindowAndShowsTheContentControllerFillingIt) {
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    QPointer<ViewController> content = new ViewController;
    {
        WindowController controller(first);
        controller.setWindow(second);
        // Setting another window deletes the one owned before.
        EXPECT_TRUE(first.isNull());
        controller.setContentViewController(content);
        second->resize(320, 200);
        controller.showWindow();
        // Lets pending resize and layout events run before the geometry is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(content->view()->parentWidget(), second.data());
        EXPECT_EQ(content->view()->geometry(), second->rect());
    }
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(content.isNull());
}

// Logs its constructor and both hooks in one list, which it does not own and which must outlive
// it.
struct HookedView : QWidget, TwoPhaseView {
    explicit HookedView(QStringList* log)
        : log_(log) {
        *log_ << "constructor";
    }
    void addSubViews() override { *log_ << "addSubViews"; }
    void addConstraints() override { *log_ << "addConstraints"; }
    QStringList* log_;
};

TEST(ViewFactoryTest, HooksRunAfterConstructionSubviewsFirst) {
    QStringList log;
    // The hooks are virtual and would not reach this class from a base constructor, so they are
    // called once the object is complete.
    std::unique_ptr<HookedView> view(make<HookedView>(&log));
    EXPECT_EQ(log, (QStringList{"constructor", "addSubViews", "addConstraints"}));

    // A type without the hooks goes through the same function and simply gets constructed.
    std::unique_ptr<QLabel> plain(make<QLabel>("no hooks"));
    EXPECT_EQ(plain->text(), "no hooks");
}

} // namespace
