// The view-controller base and the main view controller.

#include "Kelvra/window/BaseViewController.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/MainViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Platform/Ui/Appearance.h"

#include <QPalette>
#include <gtest/gtest.h>

namespace {

// Overrides only the two building hooks; the calls are counted outside the controller so
// they can still be read after it is gone.
class CountingController : public BaseViewController {
public:
    explicit CountingController(QStringList* calls)
        : calls_(calls) {}

protected:
    void setupUI() override { calls_->append("setupUI"); }
    void setupConstraints() override { calls_->append("setupConstraints"); }
    void appearanceDidChange(bool isDark) override { calls_->append(isDark ? "dark" : "light"); }

private:
    // Not owned: the list has to outlive the controller, which writes to it through this pointer.
    QStringList* calls_;
};

// The appearance is one shared object, so each test starts pinned to light, whatever the desktop
// uses, and a first flip(true) is a real change. TearDown drops the override so that the next test
// does not inherit it.
class AppearanceFixture : public ::testing::Test {
protected:
    void SetUp() override { platform::Appearance::shared().setOverride(false); }
    void TearDown() override { platform::Appearance::shared().setOverride(std::nullopt); }
    static void flip(bool dark) { platform::Appearance::shared().setOverride(dark); }
};

using BaseViewControllerTest = AppearanceFixture;

TEST_F(BaseViewControllerTest, NoAppearanceCallAtLoadOnePerFlipNoneAfterRelease) {
    QStringList calls;
    auto controller = std::make_unique<CountingController>(&calls);
    EXPECT_TRUE(calls.isEmpty()) << "nothing before the view loads";
    // Asking for the view is what loads it and runs both building hooks, in this order.
    QWidget* view = controller->view();
    EXPECT_FALSE(view->autoFillBackground());
    EXPECT_EQ(calls, QStringList({"setupUI", "setupConstraints"}));

    // From light, the three flips make two changes: dark is recorded once, the repeat adds
    // nothing, then light, which gives four entries in all.
    flip(true);
    flip(true); // not a change
    flip(false);
    EXPECT_EQ(calls, QStringList({"setupUI", "setupConstraints", "dark", "light"}));

    controller.reset();
    // The last flip left light, so this is a real change; a call still reaching the controller
    // would make a fifth entry.
    flip(true);
    EXPECT_EQ(calls.size(), 4);
}

using MainViewControllerTest = AppearanceFixture;

TEST_F(MainViewControllerTest, PageByModeMadeAtOnceViewOnlyOnDemand) {
    MainViewController browser(AppMode::ordane);
    EXPECT_NE(qobject_cast<OrdaneDetailViewController*>(browser.contentPage()), nullptr);
    // Checked before any call to view(), which would itself load the view.
    EXPECT_FALSE(browser.isViewLoaded());
    EXPECT_FALSE(browser.contentPage()->isViewLoaded());

    MainViewController compress(AppMode::compress);
    EXPECT_NE(qobject_cast<CompressionDetailViewController*>(compress.contentPage()), nullptr);
    compress.view()->resize(640, 480);
    // Qt holds back a hidden widget's resize event until it is shown, so the geometry is read only
    // after this.
    compress.view()->show();
    EXPECT_EQ(compress.contentPage()->view()->parentWidget(), compress.view());
    EXPECT_EQ(compress.contentPage()->view()->geometry(), QRect(0, 0, 640, 480));
    // A second size shows that the page follows its parent and was not just sized once.
    compress.view()->resize(800, 520);
    EXPECT_EQ(compress.contentPage()->view()->geometry(), QRect(0, 0, 800, 520));
}

TEST_F(MainViewControllerTest, BackgroundFollowsTheAppearanceFromTheFirstLoad) {
    const QColor dark(0x1F, 0x1F, 0x24);
    // Set before the controller exists, so the dark colour below has to come from loading, not
    // from a change notification.
    flip(true);
    MainViewController controller(AppMode::ordane);
    QWidget* view = controller.view();
    EXPECT_TRUE(view->autoFillBackground());
    EXPECT_EQ(view->palette().color(QPalette::Window), dark) << "dark at once, without a change";
    flip(false);
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(Qt::white));
    flip(true);
    EXPECT_EQ(view->palette().color(QPalette::Window), dark);
}

} // namespace
