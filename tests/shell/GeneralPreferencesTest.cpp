// The General pane: "Open with:", "More Formats..." and its life across preferences windows.

#include "Kelvra/shell/FileAssociationWindowController.h"
#include "Kelvra/shell/GeneralPreferencesViewController.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/Updater.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Sheet.h"
#include "tests/shell/DesktopFixture.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace {

const QString actionTypeKey = QString::fromLatin1(platform::keys::archiveActionType);

// Qt emits activated only for a user's pick, not for setCurrentIndex, so the signal is sent by
// hand. The index is set first so that a handler which reads the box instead of the argument sees
// the new choice.
void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// One row of the table: `stored` is what the settings hold before the pane is made, with nullopt
// for no value, and `shown` is the index the box must then have.
struct StoredCase {
    const char* name;
    std::optional<int> stored;
    int shown;
};

class OpenWithTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(OpenWithTest, ShowsTheStoredChoiceAndStoresANewOne) {
    auto& defaults = platform::UserDefaults::standard();
    // The standard settings outlive a single case, so the key is cleared first; otherwise "Absent"
    // could start with what an earlier case stored.
    defaults.remove(actionTypeKey);
    if (GetParam().stored)
        defaults.set(actionTypeKey, *GetParam().stored);
    GeneralPreferencesViewController pane;
    EXPECT_EQ(pane.viewIdentifier(), "GeneralPreferences");
    pane.view();
    ASSERT_EQ(pane.btnModel->count(), 2);
    EXPECT_EQ(pane.btnModel->currentIndex(), GetParam().shown);
    // Going to 1 and then back to 0 makes the last step a real change for each row, even for
    // "Extract", where 1 is stored from the start.
    choose(pane.btnModel, 1);
    EXPECT_EQ(defaults.integer(actionTypeKey), 1);
    choose(pane.btnModel, 0);
    EXPECT_EQ(defaults.integer(actionTypeKey), 0);
}

// "Other" stores 2, which matches no item of the two-item box, and must show item 0 just as a
// missing value does. The names become part of the test names, so they have to be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(Stored, OpenWithTest,
                         ::testing::Values(StoredCase{"Absent", std::nullopt, 0}, StoredCase{"Preview", 0, 0},
                                           StoredCase{"Extract", 1, 1}, StoredCase{"Other", 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class GeneralPaneTest : public DesktopFixture {};

TEST_F(GeneralPaneTest, MoreFormatsReplacesItsSheetAndSurvivesRebuiltWindows) {
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    GeneralPreferencesViewController* pane = app.generalPreferencesViewController();
    app.preference_clickWithSender();
    QWidget* firstWindow = app.preferencesWindowController()->window();

    pane->btnFileAssociation->click();
    // A QPointer turns null when its object is destroyed, which lets the check after the second
    // click tell a deleted controller from one merely replaced in the pane.
    QPointer<FileAssociationWindowController> first = pane->fileAssociationWindowController();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(platform::sheetParent(first->window()), firstWindow);
    EXPECT_FALSE(first->isShowTip());
    EXPECT_TRUE(first->btnTip->isHidden());

    // The first sheet is still open at this click. Replacing it has to count as a second show but
    // not as a close, hence 2 and 0 below.
    pane->btnFileAssociation->click();
    FileAssociationWindowController* second = pane->fileAssociationWindowController();
    EXPECT_TRUE(first.isNull()) << "the old sheet is dropped";
    EXPECT_EQ(pane->findChildren<FileAssociationWindowController*>().size(), 1);
    EXPECT_EQ(platform::sheetParent(second->window()), firstWindow);
    EXPECT_EQ(actions().count("fileAssociation_window_show"), 2);
    EXPECT_EQ(actions().count("fileAssociation_window_close"), 0);

    // A new preferences window takes the same pane, controls and all.
    QPointer<QComboBox> model = pane->btnModel;
    app.preference_clickWithSender();
    ShellHarness::settle();
    QWidget* secondWindow = app.preferencesWindowController()->window();
    ASSERT_NE(secondWindow, firstWindow);
    // A child widget dies with its window, so this fails if the old window took the box along. The
    // window() check that follows proves that the same box now hangs in the new one.
    ASSERT_FALSE(model.isNull());
    EXPECT_EQ(model->window(), secondWindow);
    EXPECT_TRUE(model->isVisible());
    pane->btnFileAssociation->click();
    EXPECT_EQ(platform::sheetParent(pane->fileAssociationWindowController()->window()), secondWindow);
}

// "Check Now" asks the application's updater, which answers the user whatever the outcome;
// without a feed nothing is asked, and the user hears that updates come with the packages.
TEST_F(GeneralPaneTest, CheckNowAsksTheUpdater) {
    const QString feedKey = QString::fromLatin1(platform::keys::updateFeedURL);
    // The feed setting is written before the harness is built, because the launch already acts on
    // it.
    for (const bool withFeed : {false, true}) {
        auto& settings = platform::UserDefaults::standard();
        if (withFeed)
            settings.set(feedKey, QStringLiteral("http://127.0.0.1:1/feed.json"));
        else
            settings.remove(feedKey);
        ShellHarness shell;
        platform::Updater* updater = shell.delegate().updaterController();
        // With a feed the count reaches 1 for the launch and 2 for the click; without one, the
        // click's finish is the only one counted.
        int checks = 0;
        QObject::connect(updater, &platform::Updater::checkFinished, [&] { ++checks; });
        // The launch's own quiet check goes first.
        if (withFeed) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 1; }, 10000));
        }
        // Created after the launch's check has ended, so that the single alert expected with a
        // feed comes from the click.
        platform::ScriptedPresenter presenter;
        GeneralPreferencesViewController* pane = shell.delegate().generalPreferencesViewController();
        pane->view();
        pane->btnCheckForUpdates->click();
        if (withFeed) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 2; }, 10000));
            EXPECT_EQ(presenter.alerts().size(), 1) << "the user hears of the outcome";
        } else {
            ShellHarness::settle();
            EXPECT_EQ(checks, 1);
            ASSERT_EQ(presenter.alerts().size(), 1);
            EXPECT_TRUE(presenter.alerts().first().alert.messageText.contains(QStringLiteral("packages")));
        }
    }
}

} // namespace
