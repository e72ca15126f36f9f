#pragma once

// In place of a crash reporter and analytics-event client. Configured once at start; after
// that the program only logs named events with parameters. Nothing leaves the machine
// unless the matching endpoint setting is filled with an allowed URL (see Endpoint.h): an
// event becomes one JSON POST, and a crash leaves a small report that the next start
// sends.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class QNetworkAccessManager;

namespace platform {

class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    // Reads nothing from the settings: the endpoints are given (none: that part is off).
    AnalyticsClient(std::optional<QUrl> eventEndpoint, std::optional<QUrl> crashEndpoint,
                    const QString& crashReportFolder, QObject* parent = nullptr);
    ~AnalyticsClient() override;

    // The process's client. Before `configure` it sends nothing.
    static AnalyticsClient& shared();
    // Once per process, on the main thread, before any event: the shared client takes
    // its endpoints from the settings, sends the reports of earlier crashes and arms the
    // crash handler when reports have somewhere to go. Later calls do nothing.
    static void configure();
    static bool isConfigured();

    // Main thread. True when the event was handed to the network.
    bool logEvent(const QString& name, const QVariantMap& parameters);

    // Sends every stored report and removes each one the server took.
    void sendPendingCrashReports();
    // Makes a fatal signal leave a report in the report folder.
    void armCrashReporting();
    QString crashReportFolder() const { return crashReportFolder_; }

signals:
    // A request ended (whatever the answer); lets callers and tests wait on the network.
    void requestFinished();

private:
    QNetworkAccessManager& network();

    std::optional<QUrl> eventEndpoint_;
    std::optional<QUrl> crashEndpoint_;
    QString crashReportFolder_;
    QNetworkAccessManager* network_ = nullptr;
};

// Shorthand for the shared client's `logEvent`.
void logEvent(const QString& name, const QVariantMap& parameters);

} // namespace platform
