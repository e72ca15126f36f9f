/*
 * Runs tracking's feedback and analytics entry points and checks what leaves the program: pages
 * opened through a recording workspace, and a request taken by a loopback server. Both tests steer
 * the code through the shared user defaults, so a setting is stored before the call that depends
 * on it.
 */
#include "Kelvra/engine/OCBridging.h"
#include "Kelvra/tracking/AppAnalytics.h"
#include "Kelvra/tracking/AppTracking.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/Analytics.h"
#include "Platform/Ui/Workspace.h"
#include "tests/support/TestSupport.h"
#include "tests/tracking/LoopbackServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

void setSetting(const char* key, const QString& value) {
    platform::UserDefaults::standard().set(QString::fromLatin1(key), value);
}

TEST(TrackingFeedbackRun, OpensTheFeedbackPageOnceWhenThereIsOne) {
    platform::RecordingWorkspace workspace;
    platform::Workspace* previous = platform::setWorkspace(&workspace);

    setSetting(platform::keys::trackingFeedbackSite, QString());
    // With an empty site the run still returns 0, so a missing page does not count as an error.
    EXPECT_EQ(AppTracking::runFeedback(), 0);
    EXPECT_TRUE(workspace.opened.isEmpty());

    setSetting(platform::keys::trackingFeedbackSite, QStringLiteral("https://feedback.example"));
    EXPECT_EQ(AppTracking::runFeedback(), 0);
    // The earlier run added nothing, so this single entry belongs to the second run.
    ASSERT_EQ(workspace.opened.size(), 1);
    const QUrl opened = workspace.opened.first();
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery),
              QStringLiteral("https://feedback.example/mac-ordaner/install.html"));
    // The value of cat is left open; its place at the start and ref=app at the end are fixed.
    EXPECT_TRUE(opened.query(QUrl::FullyEncoded).startsWith(QStringLiteral("cat=")));
    EXPECT_TRUE(opened.query(QUrl::FullyEncoded).endsWith(QStringLiteral("&ref=app")));
    EXPECT_TRUE(workspace.revealed.isEmpty());
    // The recorder lives on this stack frame, so the earlier workspace is put back before it goes
    // away.
    platform::setWorkspace(previous);
}

TEST(TrackingAnalyticsEvents, LaunchEventReachesTheAnalyticsClient) {
    LoopbackServer server({LoopbackServer::Reply{200, {}}}, 2);
    // configure() takes no address, so the endpoint is stored first.
    setSetting(platform::keys::analyticsEndpoint, server.site() + QStringLiteral("/events"));
    platform::AnalyticsClient::configure();
    AppAnalytics::analyticsLaunchEventWithLabel(QStringLiteral("by_user"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 1; }, 10000));

    const QJsonObject event = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(event.value(QStringLiteral("name")).toString(), QStringLiteral("launch"));
    const QJsonObject parameters = event.value(QStringLiteral("parameters")).toObject();
    // The expected version is rebuilt here: "14.5" stays as it is, or becomes "14.5-ARM" on Apple
    // silicon.
    QString osVersion = OCBridging::systemVersion();
    if (OCBridging::runningOnAppleSilicon())
        osVersion += QStringLiteral("-ARM");
    EXPECT_EQ(parameters.value(QStringLiteral("label")).toString(), QStringLiteral("by_user"));
    EXPECT_EQ(parameters.value(QStringLiteral("osVersion")).toString(), osVersion);
    EXPECT_EQ(parameters.value(QStringLiteral("item_category")).toString(), OCBridging::category());
    EXPECT_EQ(parameters.value(QStringLiteral("userID")).toString(), OCBridging::HardwareID());
    EXPECT_EQ(parameters.value(QStringLiteral("date")).toString(),
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_FALSE(parameters.value(QString::fromLatin1(AppAnalytics::regionKey)).toString().isEmpty());
    // Six is the number of parameters checked above, so an extra one fails here.
    EXPECT_EQ(parameters.size(), 6);
}

} // namespace
