/*
 * Drives AnalyticsClient against a local HTTP server and a report folder inside the test sandbox.
 * Events go out as JSON posts, and crash reports wait as files until a server accepts them.
 * Sending is asynchronous, so the tests wait for the server's request list or the requestFinished
 * signal before they look at results. The crash test needs a child process, since the signal it
 * raises is fatal.
 */
#include "Platform/Integration/Analytics.h"
#include "LoopbackServer.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString reportFolder() {
    return testsupport::sandboxRoot() + QStringLiteral("/crash-reports");
}

TEST(Analytics, AnEventIsOneJsonPostToTheEndpoint) {
    LoopbackServer server;
    // The first URL takes events and the second takes crash reports; nullopt turns that half off.
    // The last argument is the folder where reports are kept.
    platform::AnalyticsClient client(server.url(QStringLiteral("/collect")), std::nullopt, reportFolder());
    ASSERT_TRUE(
        client.logEvent(QStringLiteral("launch"), {{QStringLiteral("label"), QStringLiteral("by_user")},
                                                   {QStringLiteral("date"), QStringLiteral("2026-12-17")}}));
    // A true from logEvent does not show that anything arrived, so the request is awaited before
    // it is read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 1; }));
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/collect");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("launch"));
    EXPECT_EQ(body.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("label")).toString(),
              QStringLiteral("by_user"));
}

TEST(Analytics, NothingIsSentWithoutAnAllowedEndpoint) {
    // The plain-http client and the settings-configured one share the server: whatever
    // reached it would show here once the allowed event below has arrived.
    LoopbackServer server;
    // Same port as the test server, but a host name over plain http: logEvent refuses it at once
    // with false, while the server's own address is accepted at the end of this test.
    const QUrl plainHttp(QStringLiteral("http://example.com:%1/collect").arg(server.url({}).port()));
    platform::AnalyticsClient refused(plainHttp, plainHttp, reportFolder());
    EXPECT_FALSE(refused.logEvent(QStringLiteral("launch"), {}));
    platform::AnalyticsClient unset(std::nullopt, std::nullopt, reportFolder());
    EXPECT_FALSE(unset.logEvent(QStringLiteral("launch"), {}));

    // The shared client reads its endpoint once: empty means off for the whole run.
    EXPECT_FALSE(platform::AnalyticsClient::isConfigured());
    platform::AnalyticsClient::configure();
    EXPECT_FALSE(platform::AnalyticsClient::shared().logEvent(QStringLiteral("launch"), {}));
    // The endpoint is set only after the first configure. The second configure must not pick it
    // up, so the shared client still refuses the event and /late is never requested.
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::analyticsEndpoint),
                                           server.url(QStringLiteral("/late")).toString());
    platform::AnalyticsClient::configure();
    EXPECT_FALSE(platform::AnalyticsClient::shared().logEvent(QStringLiteral("launch"), {}));

    platform::AnalyticsClient allowed(server.url(QStringLiteral("/ok")), std::nullopt, reportFolder());
    ASSERT_TRUE(allowed.logEvent(QStringLiteral("launch"), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().isEmpty(); }));
    // Exactly one request, not just at least one: a stray post from any of the clients above would
    // raise the count.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, "/ok");
}

TEST(Analytics, ConfigureSendsTheReportsOfEarlierCrashesWhenAnEndpointIsSet) {
    LoopbackServer server;
    ASSERT_TRUE(testsupport::writeFile(reportFolder() + QStringLiteral("/crash-1-2.txt"), "signal=11\n"));
    // No endpoint: the report stays where it is.
    platform::AnalyticsClient(std::nullopt, std::nullopt, reportFolder()).sendPendingCrashReports();
    EXPECT_TRUE(QFileInfo::exists(reportFolder() + QStringLiteral("/crash-1-2.txt")));

    // The answer has to be set before the send, because it decides whether the report survives.
    server.setAnswer(500, {});
    platform::AnalyticsClient client(std::nullopt, server.url(QStringLiteral("/crash")), reportFolder());
    int finished = 0;
    // The signal also fires for a failed request, which is why the count reaches 1 after the 500.
    QObject::connect(&client, &platform::AnalyticsClient::requestFinished, [&] { ++finished; });
    client.sendPendingCrashReports();
    // Waiting for the server to see the request would be too early: the client keeps or deletes
    // the file only once it has the answer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished == 1; }));
    // Refused by the server: kept for the next start.
    EXPECT_TRUE(QFileInfo::exists(reportFolder() + QStringLiteral("/crash-1-2.txt")));

    server.setAnswer(200, {});
    client.sendPendingCrashReports();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished == 2; }));
    // One refused try and one accepted try; the client without an endpoint added none.
    ASSERT_EQ(server.requests().size(), 2);
    // The report is sent as the raw bytes of its file, not wrapped in JSON as events are.
    EXPECT_EQ(server.requests().last().body, "signal=11\n");
    EXPECT_FALSE(QFileInfo::exists(reportFolder() + QStringLiteral("/crash-1-2.txt")));
}

TEST(Analytics, AFatalSignalLeavesAReport) {
    // The crash happens in a child of this test, which inherits the armed handler.
    const QString folder = reportFolder();
    // The block runs in a child process and passes only if SIGSEGV itself ends that child. The
    // handler must therefore write its report and still let the signal kill the process; a normal
    // exit would fail. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            platform::AnalyticsClient client(std::nullopt,
                                             QUrl(QStringLiteral("https://reports.example.com/")), folder);
            client.armCrashReporting();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The child's memory is gone, so the file on disk is the only trace of what the handler did.
    const QStringList reports = QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QByteArray report = testsupport::readFile(folder + QLatin1Char('/') + reports.first());
    // SIGSEGV is signal 11 on Linux.
    EXPECT_TRUE(report.contains("signal=11\n")) << report.constData();
    EXPECT_TRUE(report.contains("version=")) << report.constData();
}

} // namespace
