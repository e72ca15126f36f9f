// The offer to become the default opener: its answers, its checkbox and the launch's use of it.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Sheet.h"
#include "tests/shell/DesktopFixture.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QWidget>

namespace {

const QString neverShowAgainKey = QString::fromLatin1(platform::keys::isNeverShowAgain);

// Reads the same store that the prompt writes to, so a test sees what a later launch would find.
bool storedNeverShowAgain() {
    return platform::UserDefaults::standard().boolean(neverShowAgainKey);
}

// Lets queued work run, for checks that nothing more arrives.
void runQueuedWork() {
    // The delayed call marks the end of the wait. Anything queued earlier that is due within the
    // delay of 50 has had its turn once done is set, so a check made afterwards can count on late
    // arrivals being there.
    QObject context;
    bool done = false;
    platform::dispatch::after(50, &context, [&] { done = true; });
    testsupport::waitUntil([&] { return done; });
}

class DefaultOpenerPromptTest : public DesktopFixture {
protected:
    // Registers through FileTypeRegister itself rather than writing a list by hand, then waits for
    // the callback. The FileTypeRegister is a temporary that is gone once its statement ends, so
    // the report may arrive after it. A failed ASSERT here leaves this helper, not the test that
    // called it.
    void makeKelvraDefault() {
        Report report;
        FileTypeRegister().setRecommendedAsDefault(
            [&](const QStringList&, const QStringList&) { report.done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    }
    // May stand below its use in makeKelvraDefault, because member function bodies are compiled
    // with the whole class in view.
    struct Report {
        bool done = false;
    };
};

// One answer to the offer with what must follow from it. The order of actions matters, as the list
// is compared whole, and registers decides whether a second alert with the result is expected.
struct PromptCase {
    const char* name;
    int response;
    bool checkBoxOn;
    bool stored;
    QStringList actions;
    bool registers;
};

class PromptAnswerTest : public DefaultOpenerPromptTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptAnswerTest, StoresTheCheckboxAndSendsItsEvents) {
    const PromptCase& c = GetParam();
    platform::ScriptedPresenter presenter;
    // The answer is scripted before the prompt is asked for, so it is already waiting when the
    // alert is presented.
    presenter.answerAlert(platform::AlertResult{c.response, c.checkBoxOn});
    QWidget window;
    FileTypeRegister fileTypeRegister;
    fileTypeRegister.showDefaultHandlerPrompt(&window);

    ASSERT_EQ(presenter.alerts().size(), 1);
    const platform::Alert& prompt = presenter.alerts()[0].alert;
    EXPECT_EQ(presenter.alerts()[0].window, &window);
    EXPECT_EQ(prompt.messageText, texts::fill(texts::setAsDefaultExtractor, appDisplayName()));
    EXPECT_TRUE(prompt.informativeText.isEmpty());
    EXPECT_EQ(prompt.buttons, (QStringList{texts::makeDefault, texts::close}));
    EXPECT_EQ(prompt.checkBoxTitle, texts::dontRemindMeLater.text());
    EXPECT_FALSE(prompt.checkBoxOn);

    // Waits for at least the expected number of events, then lets queued work run and compares
    // exactly. Waiting for the exact list alone would miss a surplus event that arrives a moment
    // later.
    ASSERT_TRUE(testsupport::waitUntil([&] { return actions().size() >= c.actions.size(); }));
    runQueuedWork();
    EXPECT_EQ(actions(), c.actions);
    // Presence is checked apart from the value: after a plain "Close" the stored value is false,
    // and the boolean alone would not show that an answer was written.
    EXPECT_TRUE(platform::UserDefaults::standard().hasStoredValue(neverShowAgainKey));
    EXPECT_EQ(storedNeverShowAgain(), c.stored);
    EXPECT_EQ(fileTypeRegister.isDefaultForRecommended(), c.registers);
    // Declining must leave the prompt as the single alert, even after the queued work above has
    // run.
    if (!c.registers) {
        EXPECT_EQ(presenter.alerts().size(), 1);
        return;
    }
    // The result follows on the same window.
    ASSERT_EQ(presenter.alerts().size(), 2);
    EXPECT_EQ(presenter.alerts()[1].window, &window);
    const platform::Alert& result = presenter.alerts()[1].alert;
    EXPECT_EQ(result.messageText, texts::fill(texts::isNowYourDefaultExtractor, appDisplayName()));
    EXPECT_TRUE(result.informativeText.isEmpty());
    EXPECT_EQ(result.buttons, QStringList{texts::ok});
}

using platform::AlertResponse::FirstButton;
using platform::AlertResponse::SecondButton;

// The two cases with the checkbox on expect their events in opposite order:
// do_not_remind_again_click comes first with the first button and last with the second. The name
// of each case becomes the end of its test's name, as in
// Answers/PromptAnswerTest.StoresTheCheckboxAndSendsItsEvents/Close, so names have to be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, PromptAnswerTest,
    ::testing::Values(
        PromptCase{"MakeDefault", FirstButton, false, false, {"set_default_extract_click"}, true},
        PromptCase{"MakeDefaultDontRemind",
                   FirstButton,
                   true,
                   true,
                   {"do_not_remind_again_click", "set_default_extract_click"},
                   true},
        PromptCase{"Close", SecondButton, false, false, {"no_default_for_now_click"}, false},
        PromptCase{"CloseDontRemind",
                   SecondButton,
                   true,
                   true,
                   {"no_default_for_now_click", "do_not_remind_again_click"},
                   false},
        // Escape and the window's close button.
        PromptCase{
            "Dismissed", platform::ModalResponse::Cancel, false, false, {"no_default_for_now_click"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultOpenerPromptTest, APartialRegistrationShowsSetupFailedWithBothLists) {
    installApplication("other.desktop", "Other");
    // The desktop's own list comes before the user's, so application/gzip still resolves to
    // other.desktop after the registration. The other five recommended formats succeed, which
    // gives the split of zip, rar, 7z, zipx and tar against gz checked below.
    writeDefaults(desktopList(), {{"application/gzip", "other.desktop"}});
    platform::ScriptedPresenter presenter;
    presenter.answerAlert(FirstButton);
    QWidget window;
    FileTypeRegister fileTypeRegister;
    fileTypeRegister.showDefaultHandlerPrompt(&window);
    ASSERT_TRUE(testsupport::waitUntil([&] { return presenter.alerts().size() == 2; }));
    const platform::Alert& result = presenter.alerts()[1].alert;
    EXPECT_EQ(result.messageText, texts::setupFailed.text());
    EXPECT_EQ(result.informativeText,
              FileTypeRegister::resultText({"zip", "rar", "7z", "zipx", "tar"}, {"gz"}));
    // Uses events() rather than actions(), because the outcome is in the label after the slash,
    // which actions() cuts off.
    EXPECT_EQ(events().last(), "set_default_extract_click/failure");
}

TEST_F(DefaultOpenerPromptTest, NothingWithoutAWindowOrWhenAlreadyDefault) {
    platform::ScriptedPresenter presenter;
    FileTypeRegister fileTypeRegister;
    // Runs while Kelvra is not yet the default, so the missing window alone holds the prompt back.
    // The second call has a window, which leaves the registration as the reason.
    fileTypeRegister.showDefaultHandlerPrompt(nullptr);
    EXPECT_TRUE(presenter.alerts().isEmpty());
    makeKelvraDefault();
    QWidget window;
    fileTypeRegister.showDefaultHandlerPrompt(&window);
    EXPECT_TRUE(presenter.alerts().isEmpty());
    runQueuedWork();
    // The fixture removes this key at the start, so a stored value here would mean that an answer
    // was recorded for a prompt nobody saw.
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(neverShowAgainKey));
}

// Asked for directly after the user said not to remind: no checkbox, and the stored
// answer stands.
TEST_F(DefaultOpenerPromptTest, WithoutTheCheckboxTheStoredAnswerStands) {
    platform::UserDefaults::standard().set(neverShowAgainKey, true);
    platform::ScriptedPresenter presenter;
    // The scripted result has its checkbox off. If the prompt took that state as an answer, it
    // would replace the stored true with false, and the last check would fail.
    presenter.answerAlert(platform::AlertResult{SecondButton, false});
    QWidget window;
    FileTypeRegister fileTypeRegister;
    fileTypeRegister.showDefaultHandlerPrompt(&window);
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_TRUE(presenter.alerts()[0].alert.checkBoxTitle.isEmpty());
    // The second event comes from the stored setting, as there is no checkbox to click in this
    // prompt.
    ASSERT_TRUE(testsupport::waitUntil([&] { return actions().size() == 2; }));
    EXPECT_EQ(actions(), (QStringList{"no_default_for_now_click", "do_not_remind_again_click"}));
    EXPECT_TRUE(storedNeverShowAgain());
}

// The session ends (SIGTERM) while the offer shows: the real sheet goes with its window,
// and nobody clicked anything.
TEST_F(DefaultOpenerPromptTest, APromptEndedByTheSessionsEndReportsNoClick) {
    {
        // No ScriptedPresenter is made here, so the offer is a real sheet that attachedSheets can
        // find on the drop window. The inner block destroys the harness before the checks, so an
        // event or a stored answer caused by that destruction is noticed too.
        ShellHarness shell;
        shell.delegate().showFileDropWindow();
        QWidget* drop = shell.delegate().fileDropWindowController()->window();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::attachedSheets(drop).isEmpty(); }));
        shell.delegate().terminateForSession();
        ASSERT_TRUE(shell.waitForQuit());
        // The shell goes as the process's end takes it down, its windows and their sheets with it.
    }
    runQueuedWork();
    EXPECT_TRUE(actions().isEmpty()) << actions().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(neverShowAgainKey)) << "no answer stored";
}

// The two conditions a launch looks at, and whether the offer is expected under them.
struct LaunchCase {
    const char* name;
    bool neverShowAgain;
    bool alreadyDefault;
    bool prompted;
};

class LaunchPromptTest : public DefaultOpenerPromptTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchPromptTest, FollowsTheDropWindow) {
    const LaunchCase& c = GetParam();
    // Written in every case, so "Prompted" also shows that a stored false does not hold the offer
    // back.
    platform::UserDefaults::standard().set(neverShowAgainKey, c.neverShowAgain);
    if (c.alreadyDefault)
        makeKelvraDefault();
    platform::ScriptedPresenter presenter;
    ShellHarness shell;
    shell.delegate().showFileDropWindow();
    ASSERT_TRUE(shell.delegate().fileDropWindowController()->isVisible());
    // Checked without waiting: the prompt has to be presented by the time showFileDropWindow
    // returns. The drop window itself is visible in all three cases.
    ASSERT_EQ(presenter.alerts().size(), c.prompted ? 1 : 0);
    if (c.prompted) {
        EXPECT_EQ(presenter.alerts()[0].window, shell.delegate().fileDropWindowController()->window());
        EXPECT_EQ(presenter.alerts()[0].alert.messageText,
                  texts::fill(texts::setAsDefaultExtractor, appDisplayName()));
    }
}

// Either condition alone is enough to suppress the offer.
INSTANTIATE_TEST_SUITE_P(Launch, LaunchPromptTest,
                         ::testing::Values(LaunchCase{"Prompted", false, false, true},
                                           LaunchCase{"NotReminded", true, false, false},
                                           LaunchCase{"AlreadyDefault", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
