// Requests any program could have made (a link handed to Kelvra at launch, a command file
// opened like a document) ask the user first; those the file-manager host hands over act
// at once. Requests that arrive while another waits on the user run after it.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/Log.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/DialogPresenter.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/FakeScheduler.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::AlertResponse::FirstButton;
using platform::AlertResponse::SecondButton;
using Kind = platform::InstanceRequest::Kind;

// The path is percent-encoded whole, so "x & y.zip" travels as "x%20%26%20y.zip" and its "&"
// cannot start a second query item. One arg call fills both places in a single pass, so the "%20"
// of the encoded path is not taken for a place marker.
QString requestURL(const QString& host, const QString& path) {
    return QStringLiteral("ordane://%1?path=%2")
        .arg(host, QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

// Hands requests straight to the delegate, with no second process. The scripted presenter holds
// questions and panels until a test answers them, and the fake clock holds back the queue's timed
// work until a test fires it, so a test can look at the state in between.
class RequestConsent : public ::testing::Test {
public:
    void SetUp() override { app().pendingRequests().setScheduler(&clock); }
    // The clock is a member of this fixture and is destroyed before the shell, so the delegate's
    // queue has to let go of it here.
    void TearDown() override { app().pendingRequests().setScheduler(nullptr); }

    AppDelegate& app() { return shell.delegate(); }
    // One delivery over the instance channel, as a launch or as the host's hand-over.
    void deliver(Kind kind, const QStringList& arguments) {
        platform::InstanceRequest request;
        request.kind = kind;
        request.arguments = arguments;
        app().handleInstanceRequest(request);
        // A failed assertion returns from deliver alone; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(shell.readRequests());
    }
    // Two flags cover a request in progress, and either one counts. Tests expect this to be true
    // while a question is open and false once a request was cancelled or dropped.
    bool busy() { return app().isOpeningFinderWindow() || app().isHandlingFinderURL(); }
    QString folder(const QString& name) {
        const QString path = testsupport::sandboxRoot() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Paths go into the JSON as they are, so they must hold no quote or backslash. The file name
    // is fixed: a second call writes the same file again, so one test can deliver it twice without
    // relying on what the first delivery left behind.
    QString commandFile(const QStringList& sources) {
        QStringList items;
        for (const QString& path : sources)
            items.append(QStringLiteral(R"({"path":"%1"})").arg(path));
        const QString path =
            folder(QStringLiteral("Downloads")) + QStringLiteral("/compress-1.pextorcommand");
        testsupport::writeFile(
            path,
            QStringLiteral(R"({"format":"zip","sources":[%1]})").arg(items.join(QLatin1Char(','))).toUtf8());
        return path;
    }

    ShellHarness shell;
    platform::ScriptedPresenter presenter;
    FakeScheduler clock;
};

// One extraction host and what its question must show. The tests below run once for each row, so
// another host that asks needs a row, not a new test.
struct AskCase {
    const char* name;
    const char* host;
    // Kept by address and turned into text when the buttons are compared, not when the table is
    // built.
    const texts::LocalizedText* button;
    // A text the question holds besides the archive: where it goes.
    std::function<QString(const QString& archive)> destination;
};

class AskingRequest : public RequestConsent, public ::testing::WithParamInterface<AskCase> {
public:
    // Delivers the request as a launch argument, checks the question it asks, and answers it.
    void askAndAnswer(const QString& archive, int answer) {
        const QString url = requestURL(QString::fromLatin1(GetParam().host), archive);
        // Counted before the delivery, so the check below proves that this delivery asked exactly
        // one question.
        const qsizetype asked = presenter.alerts().size();
        deliver(Kind::launch, {url});
        ASSERT_EQ(presenter.alerts().size(), asked + 1);
        const platform::ScriptedPresenter::AlertRequest& question = presenter.alerts().last();
        // The name is fixed here, so callers must pass an archive called "x & y.zip". Its spaces
        // and "&" also show that the link was decoded before the question was put together.
        EXPECT_EQ(question.alert.messageText, texts::fill(texts::extractArchiveQuestion, "x & y.zip"));
        EXPECT_TRUE(question.alert.informativeText.contains(archive));
        EXPECT_TRUE(question.alert.informativeText.contains(GetParam().destination(archive)));
        EXPECT_TRUE(question.alert.informativeText.contains(
            texts::fill(texts::requestFromAnotherProgram, appDisplayName())));
        // The order carries meaning: the first button agrees and the second cancels, which is what
        // FirstButton and SecondButton stand for in the answers.
        EXPECT_EQ(question.alert.buttons, (QStringList{*GetParam().button, texts::cancel}));
        EXPECT_TRUE(shell.mainWindows().isEmpty()) << "no window, no extraction before an answer";
        EXPECT_TRUE(busy()) << "a quit waits for the answer";
        ASSERT_TRUE(presenter.finishAlert({answer, false}));
        // What the answer sets off may run later from the event loop, so callers look at windows
        // and flags after this.
        ShellHarness::settle();
    }
};

// A link in a web page reaches Kelvra as a launch argument: nothing happens before the
// user agrees; a Cancel ends the request with nothing done.
TEST_P(AskingRequest, ALaunchArgumentAsksFirstAndCancelDoesNothing) {
    askAndAnswer(shell.archive(QStringLiteral("x & y.zip")), SecondButton);
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_FALSE(busy());
}

TEST_P(AskingRequest, ALaunchArgumentTheUserAgreesToRuns) {
    const QString archive = shell.archive(QStringLiteral("x & y.zip"));
    askAndAnswer(archive, FirstButton);
    ASSERT_EQ(shell.mainWindows().size(), 1) << "the agreed request runs";
    // A completion that is set shows the window was opened for a request that continues once the
    // archive is open, not just to show its content. Other tests call it by hand to play that
    // moment.
    EXPECT_TRUE(ShellHarness::browser(shell.mainWindows()[0])->archiveOpenedCompletion);
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), archive);
}

// Extracting here has a known target, the archive's own folder: for "/s/x & y.zip" the question
// must contain "/s". Extracting to a folder has none yet, so the question must say that the choice
// comes next.
INSTANTIATE_TEST_SUITE_P(
    Hosts, AskingRequest,
    ::testing::Values(AskCase{"ExtractHere", "extract-here", &texts::extractHere,
                              [](const QString& archive) { return QFileInfo(archive).absolutePath(); }},
                      AskCase{"ExtractTo", "extract-to", &texts::extractTo,
                              [](const QString&) { return QStringLiteral("a folder you choose next"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestConsent, TheHostsHandOverActsAtOnceAndALaunchCannotPoseAsIt) {
    const QString archive = shell.archive(QStringLiteral("chosen.zip"));
    // The same kind of URL asks when it arrives as a launch; the request's kind is the one thing
    // that differs here.
    deliver(Kind::handOver, {requestURL(QStringLiteral("extract-here"), archive)});
    EXPECT_TRUE(presenter.alerts().isEmpty());
    ASSERT_EQ(shell.mainWindows().size(), 1);
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), archive);

    // Whatever a launch argument says, the channel tells who sent it.
    const platform::InstanceRequest launch = platform::InstanceRequest::fromCommandLine(
        {requestURL(QStringLiteral("extract-here"), archive)}, QDir::homePath(), {});
    platform::InstanceRequest decoded;
    // Decoding takes what follows the first four bytes of the encoded message. The kind must
    // survive this round trip as launch, although the URL inside is the one that ran unasked
    // above.
    ASSERT_TRUE(
        platform::InstanceChannel::decode(platform::InstanceChannel::encode(launch).mid(4), &decoded));
    EXPECT_EQ(decoded.kind, Kind::launch);
}

TEST_F(RequestConsent, OpeningAnArchiveChangesNothingAndDoesNotAsk) {
    const QString archive = shell.archive(QStringLiteral("shown.zip"));
    // A launch, the kind that asks before an extraction, is used on purpose: what exempts this
    // request is its host, open, not its sender.
    deliver(Kind::launch, {requestURL(QStringLiteral("open"), archive)});
    EXPECT_TRUE(presenter.alerts().isEmpty());
    ASSERT_EQ(shell.mainWindows().size(), 1);
}

TEST_F(RequestConsent, ACompressLinkListsItsSourcesAndTheArchive) {
    const QString a = folder(QStringLiteral("one"));
    const QString b = folder(QStringLiteral("two"));
    deliver(Kind::launch, {QStringLiteral("ordane://compress?format=7z&path=%1&path=%2").arg(a, b)});
    ASSERT_EQ(presenter.alerts().size(), 1);
    const platform::Alert& question = presenter.alerts()[0].alert;
    // Two sources are counted in the title and listed by full path in link order, one to a line.
    // The suggested archive name takes its extension from the link's format, so 7z gives
    // "Archive.7z".
    EXPECT_EQ(question.messageText, texts::fill(texts::compressItemsQuestion, 2));
    EXPECT_TRUE(question.informativeText.contains(a + QLatin1Char('\n') + b));
    EXPECT_TRUE(
        question.informativeText.contains(texts::fill(texts::archiveSavedWhereYouChoose, "Archive.7z")));
    EXPECT_EQ(question.buttons, (QStringList{texts::compress, texts::cancel}));
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    ASSERT_TRUE(presenter.finishAlert({FirstButton, false}));
    ShellHarness::settle();
    ASSERT_EQ(shell.mainWindows().size(), 1);
    auto* page = qobject_cast<CompressionDetailViewController*>(
        shell.mainWindows()[0]->mainViewController()->contentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sources().size(), 2);
}

// A command file downloaded and double-clicked is a launch too; the host's own is not.
TEST_F(RequestConsent, ADoubleClickedCommandFileAsksTheHostsDoesNot) {
    const QString source = folder(QStringLiteral("photos"));
    deliver(Kind::launch, {commandFile({source})});
    // A command file is not read within the delivery, as a URL is: it waits in the queue until the
    // clock fires. The assertion also proves that something was scheduled.
    ASSERT_TRUE(clock.fire());
    ShellHarness::settle();
    ASSERT_EQ(presenter.alerts().size(), 1);
    // With a single source the title names the item by its last path component, "photos", in place
    // of a count; the full path is in the text below it.
    EXPECT_EQ(presenter.alerts()[0].alert.messageText, texts::fill(texts::compressItemQuestion, "photos"));
    EXPECT_TRUE(presenter.alerts()[0].alert.informativeText.contains(source));
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    ASSERT_TRUE(presenter.finishAlert({SecondButton, false}));
    ShellHarness::settle();
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_FALSE(busy());

    deliver(Kind::handOver, {commandFile({source})});
    ASSERT_TRUE(clock.fire());
    ShellHarness::settle();
    // The one alert is the first half's, already answered. A count of two would mean that the
    // host's own command file had asked as well.
    EXPECT_EQ(presenter.alerts().size(), 1) << "not asked again";
    EXPECT_EQ(shell.mainWindows().size(), 1);
}

// The host's request was acknowledged: it must run, not vanish, whatever holds the user.
TEST_F(RequestConsent, RequestsDuringAFolderPanelOrAQuestionRunAfterIt) {
    const QString first = shell.archive(QStringLiteral("first.zip"));
    const QString second = shell.archive(QStringLiteral("second.zip"));
    const QString third = shell.archive(QStringLiteral("third.zip"));
    deliver(Kind::handOver, {requestURL(QStringLiteral("extract-to"), first)});
    ASSERT_EQ(shell.mainWindows().size(), 1);
    // Plays the archive having opened. That is the point at which an extract-to request asks for
    // its folder, and the open panel then holds the user.
    ShellHarness::browser(shell.mainWindows()[0])->archiveOpenedCompletion();
    ASSERT_EQ(presenter.panels().size(), 1) << "the folder panel is open";

    deliver(Kind::handOver, {requestURL(QStringLiteral("extract-here"), second)});
    deliver(Kind::launch, {requestURL(QStringLiteral("extract-here"), third)});
    EXPECT_EQ(shell.mainWindows().size(), 1) << "both wait for the panel";
    EXPECT_TRUE(presenter.alerts().isEmpty()) << "nothing asked over the panel";
    // An ordinary quit must not go through while the panel is open and two requests wait behind
    // it.
    app().terminate();
    EXPECT_EQ(shell.quitCount(), 0);

    ASSERT_TRUE(presenter.finishPanel({platform::ModalResponse::Cancel, {}}));
    ShellHarness::settle();
    ASSERT_EQ(shell.mainWindows().size(), 2) << "the next one runs after the panel";
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[1])->path(), second);
    // A failed open also ends a request. Until the second one ends this way, the third may not
    // ask, so its question appears only after this step.
    ShellHarness::browser(shell.mainWindows()[1])->archiveOpenFailed(10);
    ShellHarness::settle();
    ASSERT_EQ(presenter.alerts().size(), 1) << "then the launch's, which asks";
    EXPECT_TRUE(presenter.alerts()[0].alert.informativeText.contains(third));
    ASSERT_TRUE(presenter.finishAlert({FirstButton, false}));
    ShellHarness::settle();
    // The windows of the cancelled and the failed request stay open, so the third request's window
    // is found at index 2.
    ASSERT_EQ(shell.mainWindows().size(), 3);
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[2])->path(), third);
}

// The host's request is the user's own choice from its menu: a link's question left open
// does not hold it. Other links wait for that answer, and an agreed link runs next.
TEST_F(RequestConsent, TheHostsHandOverActsWhileALinksQuestionIsOpen) {
    const QString linked = shell.archive(QStringLiteral("linked.zip"));
    const QString chosen = shell.archive(QStringLiteral("chosen.zip"));
    const QString later = shell.archive(QStringLiteral("later.zip"));
    deliver(Kind::launch, {requestURL(QStringLiteral("extract-here"), linked)});
    ASSERT_EQ(presenter.alerts().size(), 1);
    // Hand-overs and links wait on different things: an open question holds back further links,
    // while a hand-over passes it.
    deliver(Kind::handOver, {requestURL(QStringLiteral("extract-here"), chosen)});
    ASSERT_EQ(shell.mainWindows().size(), 1) << "the hand-over did not wait for the question";
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[0])->path(), chosen);
    deliver(Kind::launch, {requestURL(QStringLiteral("extract-here"), later)});
    EXPECT_EQ(presenter.alerts().size(), 1) << "a second link waits for the first answer";
    app().terminate();
    EXPECT_EQ(shell.mainWindows().size(), 1) << "a quit waits for the answer";

    ASSERT_TRUE(presenter.finishAlert({FirstButton, false}));
    ShellHarness::settle();
    // The user has agreed by now, but the hand-over is still opening its archive. Ending that open
    // lets the agreed link start, so two requests do not run at once.
    ShellHarness::browser(shell.mainWindows()[0])->archiveOpenFailed(10);
    ShellHarness::settle();
    ASSERT_EQ(shell.mainWindows().size(), 2) << "the agreed link runs once the hand-over has opened";
    EXPECT_EQ(ShellHarness::browser(shell.mainWindows()[1])->path(), linked);
    EXPECT_EQ(presenter.alerts().size(), 1) << "not asked twice";
    // The agreed link has to end before the later one may ask; its question would otherwise appear
    // while another request is running.
    ShellHarness::browser(shell.mainWindows()[1])->archiveOpenFailed(10);
    ShellHarness::settle();
    ASSERT_EQ(presenter.alerts().size(), 2) << "then the second link asks";
    EXPECT_TRUE(presenter.alerts()[1].alert.informativeText.contains(later));
    ASSERT_TRUE(presenter.finishAlert({SecondButton, false}));
    ShellHarness::settle();
    EXPECT_EQ(shell.mainWindows().size(), 2);
    EXPECT_FALSE(app().isOpeningFinderWindow());
}

// Return must not agree to what another program asked for: Cancel is the default, and
// Escape answers Cancel too.
TEST_F(RequestConsent, TheQuestionsDefaultAnswerIsCancel) {
    deliver(Kind::launch, {requestURL(QStringLiteral("extract-here"), shell.archive(QStringLiteral("x.zip")))});
    ASSERT_EQ(presenter.alerts().size(), 1);
    const platform::Alert question = presenter.alerts()[0].alert;
    // The default is an index into the buttons. Reading it with value gives an empty text for an
    // index out of range, so a wrong index fails the comparison instead of crashing.
    EXPECT_EQ(question.buttons.value(question.defaultButton), texts::cancel.text());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Built anew for each key, since a key press answers and closes the box. A real message
        // box is used because the scripted presenter shows nothing that could receive keys.
        std::unique_ptr<QMessageBox> box(platform::DialogPresenter::makeMessageBox(question));
        box->show();
        QTest::keyClick(box.get(), key);
        ASSERT_NE(box->clickedButton(), nullptr) << key;
        EXPECT_EQ(box->clickedButton()->text(), texts::cancel.text()) << key;
    }
}

TEST_F(RequestConsent, WhatWaitsWhenTheSessionEndsOpensNothing) {
    deliver(Kind::handOver,
            {requestURL(QStringLiteral("extract-to"), shell.archive(QStringLiteral("a.zip")))});
    deliver(Kind::handOver,
            {requestURL(QStringLiteral("extract-here"), shell.archive(QStringLiteral("b.zip")))});
    ASSERT_EQ(shell.mainWindows().size(), 1);
    // Unlike the ordinary quit, the session's end does not wait: the running request's window
    // closes, the waiting one is dropped without opening a window, and the quit goes through once.
    app().terminateForSession();
    ShellHarness::settle();
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_FALSE(busy());
    EXPECT_EQ(shell.quitCount(), 1);
}

TEST_F(RequestConsent, AnUnhandledLinkIsLoggedWithoutItsQuery) {
    QStringList logged;
    const platform::log::Hook previous = platform::log::setHook([&](const QString& line) { logged << line; });
    deliver(Kind::launch, {QStringLiteral("https://site.example/feedback?uid=SECRET&code=C0DE")});
    // Put back before the assertions: a failed one returns early and would leave a hook that
    // refers to the destroyed list.
    platform::log::setHook(previous);
    ASSERT_EQ(logged.size(), 1);
    // The line may begin with other text, so its end is compared: it must stop at the path, before
    // the "?" and the values after it.
    EXPECT_TRUE(logged[0].endsWith(QLatin1String("https://site.example/feedback")))
        << logged[0].toStdString();
}

} // namespace
