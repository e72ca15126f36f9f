/*
 * Posts usage events and crash reports to endpoints taken from the settings; without an endpoint,
 * the matching half does nothing. configure() reads the endpoints into the shared client, uploads
 * reports left by earlier runs, then arms the signal handlers. A fatal signal writes a small text
 * file from buffers prepared at arming time, and a later start sends it and deletes it once
 * accepted.
 */
#include "Platform/Integration/Analytics.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Integration/Endpoint.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Set by the first configure() call and not cleared here, so later calls change nothing.
bool configured = false;

// Filled before the handler is armed; the handler itself only formats into fixed buffers
// and calls async-signal-safe functions.
char reportFolder[4096];
// Both buffers must end in a zero byte, since the handler reads them as C strings.
char reportHeader[512];

// Writes decimal digits without the allocating or locking library calls a signal handler must
// avoid. Digits come out lowest first, so 305 is collected as 5, 0, 3 and then copied backwards.
// The do loop makes 0 print as one digit. Output that does not fit before end is cut off.
char* appendNumber(char* out, char* end, unsigned long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < 24);
    while (count && out < end)
        *out++ = digits[--count];
    return out;
}

char* appendText(char* out, char* end, const char* text) {
    while (*text && out < end)
        *out++ = *text++;
    return out;
}

void writeCrashReport(int signalNumber) {
    char path[4096 + 64];
    // One byte is held back for the terminating zero; the body below needs none because it is
    // written by length.
    char* end = path + sizeof path - 1;
    char* out = appendText(path, end, reportFolder);
    out = appendText(out, end, "/crash-");
    // Time and process id keep reports of different crashes apart, as in
    // crash-1700000000-4321.txt, which also fits the crash-*.txt pattern used when sending.
    out = appendNumber(out, end, static_cast<unsigned long>(::time(nullptr)));
    out = appendText(out, end, "-");
    out = appendNumber(out, end, static_cast<unsigned long>(::getpid()));
    out = appendText(out, end, ".txt");
    *out = '\0';
    // Mode 0600 keeps the report readable by this user only.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char body[768];
    char* bodyEnd = body + sizeof body;
    char* b = appendText(body, bodyEnd, reportHeader);
    b = appendText(b, bodyEnd, "signal=");
    b = appendNumber(b, bodyEnd, static_cast<unsigned long>(signalNumber));
    b = appendText(b, bodyEnd, "\n");
    [[maybe_unused]] const ssize_t written = ::write(fd, body, size_t(b - body));
    ::close(fd);
}

void onFatalSignal(int signalNumber) {
    writeCrashReport(signalNumber);
    // The default action then ends the process as it would have without us.
    std::signal(signalNumber, SIG_DFL);
    // The default action must be restored before raising again, or this handler would be entered
    // once more.
    std::raise(signalNumber);
}

QString defaultCrashReportFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Kelvra/crash-reports");
}

} // namespace

// An endpoint that fails the check is reset to empty, which turns that kind of sending off instead
// of raising an error.
AnalyticsClient::AnalyticsClient(std::optional<QUrl> eventEndpoint, std::optional<QUrl> crashEndpoint,
                                 const QString& crashReportFolder, QObject* parent)
    : QObject(parent)
    , eventEndpoint_(std::move(eventEndpoint))
    , crashEndpoint_(std::move(crashEndpoint))
    , crashReportFolder_(crashReportFolder) {
    // Endpoints handed in directly obey the same rule as those read from the settings.
    if (eventEndpoint_ && !isAllowedEndpoint(*eventEndpoint_))
        eventEndpoint_.reset();
    if (crashEndpoint_ && !isAllowedEndpoint(*crashEndpoint_))
        crashEndpoint_.reset();
}

AnalyticsClient::~AnalyticsClient() = default;

AnalyticsClient& AnalyticsClient::shared() {
    // Starts without endpoints, so events logged before configure() are dropped. The client is
    // never deleted.
    static AnalyticsClient* client =
        new AnalyticsClient(std::nullopt, std::nullopt, defaultCrashReportFolder());
    return *client;
}

void AnalyticsClient::configure() {
    if (configured)
        return;
    configured = true;
    AnalyticsClient& client = shared();
    client.eventEndpoint_ = endpointFromSetting(keys::analyticsEndpoint);
    client.crashEndpoint_ = endpointFromSetting(keys::crashReportEndpoint);
    // Old reports are listed before the handler is armed, so this pass covers what earlier runs
    // left.
    if (client.crashEndpoint_) {
        client.sendPendingCrashReports();
        client.armCrashReporting();
    }
}

bool AnalyticsClient::isConfigured() {
    return configured;
}

QNetworkAccessManager& AnalyticsClient::network() {
    // Created on first use and owned by the client through its QObject parent.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return *network_;
}

// True means only that the request was started; a later network failure is not reported through
// this value.
bool AnalyticsClient::logEvent(const QString& name, const QVariantMap& parameters) {
    if (!eventEndpoint_ || name.isEmpty())
        return false;
    // An event named open without parameters is sent as {"name":"open","parameters":{}}.
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters)}};
    QNetworkRequest request(*eventEndpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(60000);
    QNetworkReply* reply = network().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Passing this as context drops the callback if the client is destroyed first. requestFinished
    // is emitted after failures too.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        emit requestFinished();
    });
    return true;
}

void AnalyticsClient::sendPendingCrashReports() {
    if (!crashEndpoint_)
        return;
    const QDir folder(crashReportFolder_);
    const QStringList reports = folder.entryList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : reports) {
        const QString path = folder.filePath(name);
        QFile file(path);
        // A report that cannot be opened is skipped and stays in the folder, so it does not hold
        // up the others.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QNetworkRequest request(*crashEndpoint_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        request.setTransferTimeout(60000);
        // The whole report is read into memory here, so the file object may go out of scope while
        // the upload is still running.
        QNetworkReply* reply = network().post(request, file.readAll());
        connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
            // A report the server did not take stays for the next start.
            if (reply->error() == QNetworkReply::NoError)
                QFile::remove(path);
            reply->deleteLater();
            emit requestFinished();
        });
    }
}

void AnalyticsClient::armCrashReporting() {
    // The folder is made now because the handler only opens a file in it and creates no
    // directories.
    if (!crashEndpoint_ || !QDir().mkpath(crashReportFolder_))
        return;
    const QByteArray folder = QFile::encodeName(crashReportFolder_);
    const QByteArray header = QStringLiteral("application=%1\nversion=%2 (%3)\n")
                                  .arg(bundle::identifier(), bundle::version(), bundle::buildNumber())
                                  .toUtf8();
    // Equality is refused as well, since the terminating zero needs a byte: a folder path may take
    // at most 4095 bytes. Anything longer leaves crash reporting unarmed rather than cutting the
    // path short.
    if (size_t(folder.size()) >= sizeof reportFolder || size_t(header.size()) >= sizeof reportHeader)
        return;
    std::memcpy(reportFolder, folder.constData(), size_t(folder.size()) + 1);
    std::memcpy(reportHeader, header.constData(), size_t(header.size()) + 1);
    // Installed last, after both buffers are filled, because a signal can arrive as soon as its
    // handler is set.
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signalNumber, onFatalSignal);
}

// Shorthand for the shared client that discards whether the event was sent.
void logEvent(const QString& name, const QVariantMap& parameters) {
    AnalyticsClient::shared().logEvent(name, parameters);
}

} // namespace platform
