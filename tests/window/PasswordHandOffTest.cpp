/*
 * Checks which string a worker gets back when it asks a progress panel for a password and the user
 * answers, cancels or loses the prompt. The fixture puts a panel on a browser window as a sheet,
 * the request runs on the worker, and the test acts as the user on the prompt that appears. The
 * worker's answer is read only after it has returned. Panel, browser window and worker are shared
 * by the helpers, so a request has to be settled before the next one starts. The last tests build
 * a prompt alone, with no panel or worker, and check its texts, initial state and layout.
 */
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "tests/support/TestSupport.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/ProgressSheetsTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace sheetstest;
using Prompt = AskForPasswordWindowController;

namespace {

// No test creates this file; it only gives the panels a URL to hold.
const QUrl archiveURL = QUrl::fromLocalFile(QStringLiteral("/home/x/Downloads/backup.zip"));

// True while the field has a direct child animation named "shake", so the answer depends on that
// object name and on asking soon after the click.
bool isShaking(QWidget* field) {
    return field->findChild<QVariantAnimation*>(QStringLiteral("shake"), Qt::FindDirectChildrenOnly);
}

// Types into whichever field is showing, so the same helper serves a concealed and a revealed
// prompt.
void typeAndOk(Prompt* prompt, const QString& text) {
    QTest::keyClicks(prompt->visibleField(), text);
    QTest::mouseClick(prompt->btnOk(), Qt::LeftButton);
}

class PasswordHandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser.resize(700, 500);
        browser.show();
        begin(new BuildFileTreeProgressWindowController(archiveURL));
    }

    void TearDown() override {
        // Whatever a failed case left parked is refused here, so no worker outlives the test.
        delete progress.data();
        EXPECT_TRUE(worker.waitReturned());
    }

    // Replaces the current panel. It returns void because ASSERT_TRUE needs that; a failed
    // assertion leaves only this function, and the caller carries on.
    void begin(ProgressWindowController* controller) {
        delete progress.data();
        progress = controller;
        ASSERT_TRUE(platform::beginSheet(&browser, progress->window(), [this](int code) { ended << code; }));
    }

    // Asks on the worker and waits for the prompt that answers it.
    Prompt* ask() {
        // The panel still hands out its last prompt after that one is answered, so it is
        // remembered here and not mistaken for the new one. On a panel's first request it is null.
        Prompt* previous = progress->askForPasswordWindowController();
        worker.ask(progress);
        const bool shown = testsupport::waitUntil(
            [&] {
                Prompt* p = progress->askForPasswordWindowController();
                return p && p != previous && p->window()->isVisible();
            },
            waitMs);
        return shown ? progress->askForPasswordWindowController() : nullptr;
    }

    // Runs one whole request: wait for the prompt, act on it, wait for the worker, return its
    // answer. The two bracketed strings stand for a step that timed out, so such a failure cannot
    // pass for a refusal, which is an empty string.
    QString answerWith(const std::function<void(Prompt*)>& action) {
        Prompt* prompt = ask();
        if (!prompt)
            return QStringLiteral("<no prompt>");
        EXPECT_FALSE(worker.returned()) << "the worker must wait for the answer";
        action(prompt);
        if (!worker.waitReturned())
            return QStringLiteral("<worker still waiting>");
        return worker.answer();
    }

    QWidget browser;
    // Does not own the panel. It turns null when the panel is deleted, so deleting through it
    // again after a test has already destroyed the panel does nothing.
    QPointer<ProgressWindowController> progress;
    Worker worker;
    // Codes the sheets ended with, in order. The sheet callback writes here through the fixture,
    // so the panel is deleted in TearDown while this list still exists.
    QList<int> ended;
};

TEST_F(PasswordHandOffTest, EachWayOfAnsweringHandsTheWorkerItsAnswer) {
    struct Case {
        const char* name;
        const char* earlier; // confirmed through an earlier prompt of the same panel, or null
        std::function<void(Prompt*)> action;
        QString expected;
    };
    // Leaves unconfirmed text in the field, so a Cancel that wrongly handed it over would show up
    // as "typed".
    const auto typed = [](Prompt* p) { QTest::keyClicks(p->secureTextField(), QStringLiteral("typed")); };
    const Case cases[] = {
        {"OK", nullptr, [](Prompt* p) { typeAndOk(p, QStringLiteral("s3cret")); }, QStringLiteral("s3cret")},
        {"Return", nullptr,
         [](Prompt* p) {
             QTest::keyClicks(p->secureTextField(), QStringLiteral("pass word"));
             QTest::keyClick(p->secureTextField(), Qt::Key_Return);
         },
         QStringLiteral("pass word")},
        {"reveal, edit, conceal, OK", nullptr,
         [](Prompt* p) {
             // Here btnHide is the button that reveals the text and btnShow the one that conceals
             // it. To get "abcdef", "abc" must carry over into the plain field and the edited text
             // must survive the switch back.
             QTest::keyClicks(p->secureTextField(), QStringLiteral("abc"));
             QTest::mouseClick(p->btnHide(), Qt::LeftButton);
             QTest::keyClicks(p->textField(), QStringLiteral("def"));
             QTest::mouseClick(p->btnShow(), Qt::LeftButton);
             QTest::mouseClick(p->btnOk(), Qt::LeftButton);
         },
         QStringLiteral("abcdef")},
        {"OK while revealed takes the text shown", nullptr,
         [](Prompt* p) {
             QTest::mouseClick(p->btnHide(), Qt::LeftButton);
             typeAndOk(p, QStringLiteral("plain"));
         },
         QStringLiteral("plain")},
        {"Cancel on a first request refuses", nullptr,
         [&](Prompt* p) {
             typed(p);
             QTest::mouseClick(p->btnCancel(), Qt::LeftButton);
         },
         QString()},
        {"Cancel keeps the earlier password", "first",
         [&](Prompt* p) {
             typed(p);
             QTest::mouseClick(p->btnCancel(), Qt::LeftButton);
         },
         QStringLiteral("first")},
        {"Escape is Cancel", "first",
         [&](Prompt* p) {
             typed(p);
             QTest::keyClick(p->secureTextField(), Qt::Key_Escape);
         },
         QStringLiteral("first")},
        {"title-bar close is Cancel", "first",
         [&](Prompt* p) {
             typed(p);
             userClose(p->window());
         },
         QStringLiteral("first")},
        {"Escape on a first request refuses", nullptr,
         [&](Prompt* p) {
             typed(p);
             QTest::keyClick(p->secureTextField(), Qt::Key_Escape);
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, because a panel keeps its confirmed password. On a shared
        // one, Cancel on a "first" request would return "plain" from the case before instead of
        // refusing.
        begin(new BuildFileTreeProgressWindowController(archiveURL));
        if (c.earlier) {
            EXPECT_EQ(answerWith([&](Prompt* p) { typeAndOk(p, QString::fromUtf8(c.earlier)); }), c.earlier);
        }
        EXPECT_EQ(answerWith(c.action), c.expected);
        // The answered prompt is still reachable from the panel; only its window has gone.
        EXPECT_FALSE(progress->askForPasswordWindowController()->window()->isVisible());
        EXPECT_TRUE(progress->window()->isVisible()) << "the progress sheet stays";
        delete progress.data();
    }
}

TEST_F(PasswordHandOffTest, EmptyOkShakesTheVisibleFieldAndKeepsThePromptOpen) {
    for (const bool revealed : {false, true}) {
        SCOPED_TRACE(revealed ? "revealed" : "concealed");
        Prompt* prompt = ask();
        ASSERT_TRUE(prompt);
        if (revealed)
            QTest::mouseClick(prompt->btnHide(), Qt::LeftButton);
        QTest::mouseClick(prompt->btnOk(), Qt::LeftButton);
        EXPECT_TRUE(isShaking(revealed ? prompt->textField() : prompt->secureTextField()));
        EXPECT_FALSE(isShaking(revealed ? prompt->secureTextField() : prompt->textField()));
        EXPECT_TRUE(prompt->window()->isVisible());
        // An empty OK must not count as an answer, so the worker is still parked here and the text
        // typed next is what releases it.
        EXPECT_FALSE(worker.waitFinishedWithin(300));
        typeAndOk(prompt, QStringLiteral("now"));
        ASSERT_TRUE(worker.waitReturned());
        EXPECT_EQ(worker.answer(), QStringLiteral("now"));
    }
}

TEST_F(PasswordHandOffTest, ASecondRequestGetsAFreshPrompt) {
    Prompt* first = ask();
    ASSERT_TRUE(first);
    typeAndOk(first, QStringLiteral("one"));
    ASSERT_TRUE(worker.waitReturned());
    // The second request may delete the first prompt or merely hide it. The guarded pointer lets
    // the check below accept either.
    QPointer<Prompt> earlier = first;

    Prompt* second = ask();
    ASSERT_TRUE(second);
    EXPECT_NE(second, earlier.data());
    EXPECT_TRUE(second->secureTextField()->text().isEmpty());
    EXPECT_FALSE(second->isRevealed());
    EXPECT_EQ(platform::sheetParent(second->window()), progress->window());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !earlier || !earlier->window()->isVisible(); }, waitMs));
    typeAndOk(second, QStringLiteral("two"));
    ASSERT_TRUE(worker.waitReturned());
    EXPECT_EQ(worker.answer(), QStringLiteral("two"));
    // The panel remembers the latest confirmed password, not the first.
    EXPECT_EQ(progress->password(), QStringLiteral("two"));
}

// However the prompt goes away without the user answering it, the parked worker gets a
// refusal: never the text left in the field, never the earlier password.
TEST_F(PasswordHandOffTest, TakingThePanelAwayRefusesTheParkedWorker) {
    struct Case {
        const char* name;
        std::function<void()> takeAway;
        // False means the end code is not checked for that case, not that the sheet must end
        // without one.
        bool sheetEndsWithOK;
    };
    const Case cases[] = {
        {"owner closes the sheet", [this] { progress->close(); }, true},
        {"browser window closes", [this] { userClose(&browser); }, true},
        {"controller destroyed", [this] { delete progress.data(); }, false},
        {"panel window destroyed", [this] { delete progress->window(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that closes the browser window leaves it hidden, and the next sheet needs it
        // showing.
        browser.show();
        begin(new BuildFileTreeProgressWindowController(archiveURL));
        // The list lasts across cases: without this, the second would find two OK codes where
        // exactly one is expected.
        ended.clear();
        // The confirmed and the unconfirmed text differ, so a wrong answer tells which of the two
        // leaked through.
        ASSERT_EQ(answerWith([](Prompt* p) { typeAndOk(p, QStringLiteral("earlier")); }), "earlier");
        Prompt* prompt = ask();
        ASSERT_TRUE(prompt);
        QTest::keyClicks(prompt->secureTextField(), QStringLiteral("unconfirmed"));
        c.takeAway();
        ASSERT_TRUE(worker.waitReturned());
        EXPECT_EQ(worker.answer(), QString());
        if (c.sheetEndsWithOK) {
            EXPECT_EQ(ended, QList<int>{platform::ModalResponse::OK});
        }
        delete progress.data();
    }
}

TEST_F(PasswordHandOffTest, ARequestAfterTheUserClosedTheDirectExtractionWindowShowsItAgain) {
    // The pointer would not free the panel from SetUp when reassigned. begin() is not used because
    // this panel is shown as a window of its own, not as a sheet.
    delete progress.data();
    auto* direct = new ZPExtractArchiveProgressWindowController(archiveURL, false);
    progress = direct;
    direct->showWindow();
    userClose(direct->window());
    ASSERT_FALSE(direct->window()->isVisible()) << "the user may close a window of its own";

    Prompt* prompt = ask();
    ASSERT_TRUE(prompt) << "the prompt must be seen";
    EXPECT_TRUE(direct->window()->isVisible());
    EXPECT_EQ(platform::sheetParent(prompt->window()), direct->window());
    typeAndOk(prompt, QStringLiteral("direct"));
    ASSERT_TRUE(worker.waitReturned());
    EXPECT_EQ(worker.answer(), QStringLiteral("direct"));
}

// The worker is asked directly, since ask() would spend its whole timeout waiting for a prompt
// that must not appear.
TEST_F(PasswordHandOffTest, ARequestOverAnEndedSheetIsRefused) {
    progress->close();
    worker.ask(progress);
    ASSERT_TRUE(worker.waitReturned());
    EXPECT_EQ(worker.answer(), QString());
}

// Waiting here would block the very thread that has to show the prompt and take the clicks, so the
// call must return without parking.
TEST_F(PasswordHandOffTest, OnTheMainThreadTheRequestIsRefusedAtOnce) {
    EXPECT_EQ(progress->needsPassword(), QString());
}

TEST(AskForPasswordWindowController, TitleNamesTheArchiveFileOnly) {
    struct Case {
        QUrl url;
        QString expected;
    };
    // Only the last part of the path reaches the title, and an empty URL leaves nothing between
    // the quotes.
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/Users/x/Downloads/backup.zip")),
         QStringLiteral("Please enter“backup.zip”the password:")},
        {QUrl(), QStringLiteral("Please enter“”the password:")},
    };
    for (const Case& c : cases) {
        Prompt prompt;
        prompt.setFileURL(c.url);
        EXPECT_EQ(prompt.lbTitle()->text(), c.expected);
    }
}

TEST(AskForPasswordWindowController, StartsConcealedWithItsTexts) {
    Prompt prompt;
    // 367 x 113 is the least the prompt takes; the desktop's font may make it taller.
    EXPECT_EQ(prompt.window()->width(), 367);
    EXPECT_GE(prompt.window()->height(), 113);
    EXPECT_EQ(prompt.lbPssword()->text(), QStringLiteral("Password:"));
    EXPECT_EQ(prompt.btnOk()->text(), QStringLiteral("Ok"));
    EXPECT_EQ(prompt.btnCancel()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(prompt.btnOk()->isDefault());
    // In a Qt dialog an autoDefault button takes over Return while it has focus, so Cancel must
    // have neither property.
    EXPECT_FALSE(prompt.btnCancel()->isDefault() || prompt.btnCancel()->autoDefault());
    EXPECT_FALSE(prompt.isRevealed());
    EXPECT_EQ(prompt.secureTextField()->echoMode(), QLineEdit::Password);
    // The code reads OK before anyone has answered, so on its own it does not show that OK was
    // clicked.
    EXPECT_EQ(prompt.retCode(), platform::ModalResponse::OK);
}

} // namespace

// 367 x 113 is a minimum: at the 11-point desktop font many desktops use, the
// buttons keep their full height inside the window, side by side on one line.
TEST(AskForPasswordWindowController, ButtonsShareOneLineInsideTheWindowAtALargerDesktopFont) {
    for (const int points : {9, 11, 14}) {
        SCOPED_TRACE(points);
        // Set before the prompt is built, so that its size is worked out with this font.
        testsupport::ApplicationFontSize desktopFont(points);
        AskForPasswordWindowController prompt;
        prompt.window()->show();
        // Read after show(), when the layout has settled. Positions are relative to a button's
        // parent, so comparing them with the window's rectangle relies on the buttons sitting
        // directly in the window.
        const QRect ok = prompt.btnOk()->geometry();
        const QRect cancel = prompt.btnCancel()->geometry();
        EXPECT_EQ(ok.top(), cancel.top());
        EXPECT_EQ(ok.size(), cancel.size());
        EXPECT_GE(ok.width(), 62);
        EXPECT_GE(ok.height(), prompt.btnOk()->sizeHint().height());
        EXPECT_TRUE(prompt.window()->rect().contains(ok));
        EXPECT_TRUE(prompt.window()->rect().contains(cancel));
        EXPECT_GE(prompt.window()->width(), 367);
        EXPECT_GE(prompt.window()->height(), 113);
        prompt.window()->close();
    }
}
