/*
 * Checks the page events and the first-launch install report that GALogging posts to a configured
 * site. A loopback server records what arrives, while the client's own network replies and retry
 * count show what was attempted. The site setting, the launched-before flag and the sandbox
 * variable are shared by the process, so they are set or cleared around each case.
 */
#include "Kelvra/engine/OCBridging.h"
#include "Kelvra/engine/ZPOrdaneUtils.h"
#include "Kelvra/tracking/GALogging.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/tracking/LoopbackServer.h"

#include <QNetworkReply>
#include <gtest/gtest.h>

namespace {

using Reply = LoopbackServer::Reply;

void setEventSite(const QString& site) {
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::pageEventEndpoint), site);
}

bool hasLaunchedBefore() {
    return platform::UserDefaults::standard().boolean(QString::fromLatin1(platform::keys::hasLaunchedBefore));
}

// Requests still under way (or about to start) belong to the client's network access.
bool anyRequestStarted(GALogging& logging) {
    return !logging.findChildren<QNetworkReply*>().isEmpty();
}

// Id, category and action are inserted as they are; the label must be passed already encoded.
QByteArray expectedTarget(const QByteArray& action, const QByteArray& encodedLabel) {
    return "/php/page-events.php?id=" + ZPOrdaneUtils::getHardWareId(false).toUtf8() +
           "&name=" + OCBridging::category().toUtf8() + "&action=" + action + "&label=" + encodedLabel;
}

class TrackingPageEventsTest : public ::testing::Test {
protected:
    // The variable belongs to the process and would make later tests look sandboxed.
    void TearDown() override { qunsetenv("APP_SANDBOX_CONTAINER_ID"); }
};

TEST_F(TrackingPageEventsTest, EventIsOnePostWithTheWholeTextEncoded) {
    LoopbackServer server({Reply{200, {}}}, 4);
    setEventSite(server.site());
    GALogging logging;
    // The label covers three kinds of encoding: the space becomes %20, the percent sign %25 and
    // the accented letter its two UTF-8 bytes, %C3%A9.
    logging.event(logging.eventName(), QStringLiteral("open"), QStringLiteral("a b%c\u00e9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 1; }, 10000));
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, expectedTarget("open", "a%20b%25c%C3%A9"));
    // Single values are not escaped before the whole text is: an "&" splits the query.
    logging.event(logging.eventName(), QStringLiteral("open"), QStringLiteral("x&y=1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 2; }, 10000));
    EXPECT_EQ(server.requests().last().target, expectedTarget("open", "x&y=1"));
}

TEST_F(TrackingPageEventsTest, NothingLeavesWhenSandboxedOrWithoutAllowedSite) {
    LoopbackServer server({Reply{200, {}}}, 4);
    GALogging logging;
    // The first case has a working site, so the sandbox alone must stop it; the others fail on the
    // site.
    const struct {
        const char* name;
        QString site;
        bool sandboxed;
    } cases[] = {
        {"sandboxed", server.site(), true},
        {"no site", QString(), false},
        {"plain http off the loopback", QStringLiteral("http://192.0.2.1"), false},
        {"not a URL", QStringLiteral("https://"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEventSite(c.site);
        // An empty value is enough, since the presence of the variable counts. The other cases
        // must remove it again.
        if (c.sandboxed)
            qputenv("APP_SANDBOX_CONTAINER_ID", "");
        else
            qunsetenv("APP_SANDBOX_CONTAINER_ID");
        logging.event(logging.eventName(), QStringLiteral("start"), osVersionLabel());
        EXPECT_FALSE(anyRequestStarted(logging));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The install report with delays in milliseconds: retries after 2, 4, 8 and 16 times the base.
class TrackingInstallReportTest : public TrackingPageEventsTest {
protected:
    // Gives retry delays of 120, 240, 480 and 960 ms.
    static constexpr int base = 60;
    // The middle value limits the wait for a reply and the last is the base of the delays.
    GALogging::Timing timing(int timeoutMs = 5000) { return {5000, timeoutMs, base}; }
};

TEST_F(TrackingInstallReportTest, FirstLaunchReportsOnceAndLaterLaunchesDoNot) {
    LoopbackServer server({Reply{200, "any text"}}, 4);
    setEventSite(server.site());
    {
        // The inner block destroys this client before the next launch is played, so the stored
        // flag is all that carries over.
        GALogging firstLaunch(timing());
        firstLaunch.reportInstallRef();
        // The flag is set once the report has succeeded, so waiting for it also waits for the
        // reply.
        ASSERT_TRUE(testsupport::waitUntil([] { return hasLaunchedBefore(); }, 10000));
        EXPECT_EQ(firstLaunch.installRefRetryCount(), 0);
    }
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "POST");
    EXPECT_EQ(server.requests().first().target, expectedTarget("install_ref", ""));

    GALogging nextLaunch(timing());
    nextLaunch.reportInstallRef();
    EXPECT_FALSE(anyRequestStarted(nextLaunch));
    EXPECT_EQ(server.requests().size(), 1);
}

// Five requests are the first attempt and four retries. The server would take eight, so a sixth
// would be recorded.
TEST_F(TrackingInstallReportTest, FiveFailuresAreFiveRequestsWithGrowingDelays) {
    LoopbackServer server({Reply{500, {}}}, 8);
    setEventSite(server.site());
    GALogging logging(timing());
    logging.reportInstallRef();
    ASSERT_TRUE(testsupport::waitUntil([&] { return logging.installRefRetryCount() == 5; }, 20000));
    EXPECT_FALSE(anyRequestStarted(logging)) << "a sixth request";
    ASSERT_EQ(server.requests().size(), 5);
    EXPECT_FALSE(hasLaunchedBefore());
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = server.requests()[i].atMs - server.requests()[i - 1].atMs;
        // For i = 1 this is 60 << 1 = 120 ms, for i = 4 it is 960 ms. The upper bound, 680 ms and
        // 1940 ms for these two, leaves room for a busy machine yet still catches a runaway delay.
        const int delay = base << i;
        EXPECT_GE(gap, delay) << "retry " << i;
        EXPECT_LT(gap, delay * 3 / 2 + 500) << "retry " << i;
    }
}

TEST_F(TrackingInstallReportTest, AReplyLaterThanTheLimitIsAFailure) {
    // The first request is never answered and fails at the 300 ms limit; the retry gets the 200.
    // That makes two requests and a retry count of 1.
    LoopbackServer server({Reply{200, {}, true}, Reply{200, {}}}, 4);
    setEventSite(server.site());
    GALogging logging(timing(300));
    logging.reportInstallRef();
    ASSERT_TRUE(testsupport::waitUntil([] { return hasLaunchedBefore(); }, 15000));
    EXPECT_EQ(logging.installRefRetryCount(), 1);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(TrackingInstallReportTest, NothingIsSentWhenSandboxedOrWithoutAllowedSite) {
    LoopbackServer server({Reply{200, {}}}, 4);
    const struct {
        const char* name;
        QString site;
        bool sandboxed;
    } cases[] = {
        {"sandboxed", server.site(), true},
        {"no site", QString(), false},
        {"plain http off the loopback", QStringLiteral("http://192.0.2.1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEventSite(c.site);
        if (c.sandboxed)
            qputenv("APP_SANDBOX_CONTAINER_ID", "");
        else
            qunsetenv("APP_SANDBOX_CONTAINER_ID");
        // A base of 1 ms brings the four delays down to 30 ms in total.
        GALogging logging({5000, 5000, 1});
        logging.reportInstallRef();
        // A refused attempt counts as a failure, so the count reaches 5 without a request. The
        // wait also ends if a request does start, and the next check then fails at once.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return anyRequestStarted(logging) || logging.installRefRetryCount() == 5; }, 10000));
        EXPECT_FALSE(anyRequestStarted(logging));
        EXPECT_EQ(logging.installRefRetryCount(), 5);
        // The flag stays unset because nothing was reported.
        EXPECT_FALSE(hasLaunchedBefore());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
