/*
 * Tests the updater against a local feed: the loopback server supplies the JSON, the scripted
 * presenter answers and records alerts, and the recording workspace catches the pages that would
 * be opened. Most tests set the feed and the alert's answer first, run a check to its outcome,
 * then look at the alerts, opened pages and requests left behind. The fixture is built anew for
 * each test, so these records start empty.
 */
#include "Platform/Integration/Updater.h"
#include "LoopbackServer.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Workspace.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Outcome = platform::Updater::Outcome;

class Updater : public ::testing::Test {
protected:
    // The workspace is global state: the former one goes back in TearDown, before the fixture's
    // own is destroyed and the pointer would dangle.
    void SetUp() override { previous_ = platform::setWorkspace(&workspace); }
    void TearDown() override { platform::setWorkspace(previous_); }

    // Runs one check and returns its outcome; Failed as well when none came in time.
    Outcome check(platform::Updater& updater, bool userInitiated) {
        // The spy must exist before the check starts. Its wait() only counts signals that arrive
        // while it waits, so a check that finishes inside the call itself would come out as Failed
        // here.
        QSignalSpy finished(&updater, &platform::Updater::checkFinished);
        userInitiated ? updater.checkForUpdates() : updater.start();
        if (!finished.wait(10000))
            return Outcome::Failed;
        return finished.first().first().value<Outcome>();
    }

    LoopbackServer server;
    platform::ScriptedPresenter presenter;
    platform::RecordingWorkspace workspace;

private:
    platform::Workspace* previous_ = nullptr;
};

TEST_F(Updater, ANewerVersionIsOfferedAndItsPageOpened) {
    server.setAnswer(200, R"({"version": "99.0.1", "url": "https://kelvra.example/download"})");
    platform::Updater updater(server.url(QStringLiteral("/feed.json")));
    // The answer is set before the check starts, because the alert comes up while check() is still
    // waiting.
    presenter.answerAlert(platform::AlertResponse::FirstButton);
    EXPECT_EQ(check(updater, false), Outcome::UpdateAvailable);
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_TRUE(presenter.alerts().first().alert.informativeText.contains(QStringLiteral("99.0.1")));
    // The page may open only after checkFinished, hence the wait instead of a direct look.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !workspace.opened.isEmpty(); }));
    EXPECT_EQ(workspace.opened.first(), QUrl(QStringLiteral("https://kelvra.example/download")));
}

TEST_F(Updater, OnlyTheUsersCheckReportsNoUpdateOrAFailure) {
    struct Case {
        QByteArray feed;
        Outcome outcome;
    };
    for (const Case& c :
         {Case{R"({"version": "0.9"})", Outcome::UpToDate}, Case{"not json", Outcome::Failed}}) {
        server.setAnswer(200, c.feed);
        platform::Updater updater(server.url(QStringLiteral("/feed.json")));
        // Alerts add up over the rounds, so each round compares with its own starting count: 0
        // then 1 in the first, 1 then 2 in the second.
        const qsizetype shown = presenter.alerts().size();
        EXPECT_EQ(check(updater, false), c.outcome) << c.feed.constData();
        EXPECT_EQ(presenter.alerts().size(), shown);
        presenter.answerAlert(platform::AlertResponse::FirstButton);
        EXPECT_EQ(check(updater, true), c.outcome) << c.feed.constData();
        EXPECT_EQ(presenter.alerts().size(), shown + 1);
    }
    // A page that is not https is never opened.
    server.setAnswer(200, R"({"version": "99", "url": "http://kelvra.example/download"})");
    platform::Updater updater(server.url(QStringLiteral("/feed.json")));
    presenter.answerAlert(platform::AlertResponse::FirstButton);
    EXPECT_EQ(check(updater, true), Outcome::UpdateAvailable);
    EXPECT_TRUE(presenter.alerts().last().alert.buttons.isEmpty());
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(Updater, WithoutAnAllowedFeedNothingIsAsked) {
    platform::Updater unset;
    EXPECT_FALSE(unset.canCheckForUpdates());
    // Plain http to a host other than the loopback address; url({}) serves only to read the
    // server's port.
    const QUrl plainHttp(QStringLiteral("http://example.com:%1/feed.json").arg(server.url({}).port()));
    platform::Updater refused(plainHttp);
    EXPECT_FALSE(refused.canCheckForUpdates());
    QSignalSpy unsetFinished(&unset, &platform::Updater::checkFinished);
    QSignalSpy refusedFinished(&refused, &platform::Updater::checkFinished);
    for (platform::Updater* updater : {&unset, &refused})
        updater->start();
    // Had either asked, the server would count more than the one request below.
    server.setAnswer(200, R"({"version": "0.1"})");
    platform::Updater allowed(server.url(QStringLiteral("/feed.json")));
    // Waiting for this answer also runs the event loop for the two updaters started before it, so
    // a late signal of theirs can still reach the spies.
    EXPECT_EQ(check(allowed, false), Outcome::UpToDate);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(unsetFinished.size() + refusedFinished.size(), 0);
    EXPECT_TRUE(presenter.alerts().isEmpty());
}

// "Check Now" without a feed (the default) asks nobody but still answers the user.
TEST_F(Updater, TheUsersCheckWithoutAFeedSaysUpdatesComeWithThePackages) {
    platform::Updater unset;
    QSignalSpy finished(&unset, &platform::Updater::checkFinished);
    presenter.answerAlert(platform::AlertResponse::FirstButton);
    unset.checkForUpdates();
    // No wait here: the outcome has to be emitted before checkForUpdates() returns, which is also
    // why check() cannot be used.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().value<Outcome>(), Outcome::ByPackages);
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_TRUE(presenter.alerts().first().alert.messageText.contains(QStringLiteral("packages")));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
