/*
 * Sends page events as POST requests that carry everything in the URL query, and repeats a
 * first-launch report until one is accepted or the tries run out. event() announces the event,
 * asks eventURL() for an address and ignores the outcome of the reply. reportInstallRef() goes
 * through sendInstallRef() to installRefDidFinish(), which either stores the launched flag or
 * schedules reportInstallRef() again. Both paths share eventURL(), the cached identifier and one
 * network manager.
 */
#include "Kelvra/tracking/GALogging.h"

#include "Kelvra/engine/OCBridging.h"
#include "Kelvra/engine/ZPOrdaneUtils.h"
#include "Kelvra/tracking/TrackingSites.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Fills each "%@" of `format` in turn; an inserted value is never scanned again.
QString fill(const QString& format, const QStringList& values) {
    // Splices the values in from left to right: "a=%@&b=%@" with "%@" and "x" gives "a=%@&b=x",
    // because the search resumes behind the placeholder in `format` and not in the output.
    QString out;
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        // More values than placeholders: the rest are dropped. With fewer values, the spare
        // placeholders stay in the text.
        if (at < 0)
            break;
        out += format.mid(from, at - from) + value;
        from = at + 2;
    }
    return out + format.mid(from);
}

// The characters a URL query may hold as they are; everything else, "%" included, is
// escaped byte by byte, so a value can split the query but never change the site.
QUrl queryEncodedURL(const QString& text) {
    // "10 %" becomes "10%20%25". "#" is not in the list either, so it turns into "%23" and cannot
    // cut the query short by starting a fragment.
    const QByteArray encoded = text.toUtf8().toPercentEncoding("!$&'()*+,;=:@/?");
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

QString osVersionLabel() {
    static const QString label = OCBridging::systemVersion();
    return label;
}

GALogging& GALogging::standard() {
    // Never freed: replies still under way at exit may call back into it.
    static GALogging* instance = new GALogging;
    return *instance;
}

GALogging::GALogging(Timing timing, QObject* parent)
    : QObject(parent)
    , timing_(timing) {}

GALogging::~GALogging() = default;

QString GALogging::hardWareId() {
    // A flag marks the read, not the text, so an empty identifier is kept as well. eventName()
    // differs: it asks again for as long as its text is empty.
    if (!hardWareIdRead_) {
        hardWareId_ = ZPOrdaneUtils::getHardWareId(false);
        hardWareIdRead_ = true;
    }
    return hardWareId_;
}

QString GALogging::eventName() {
    if (eventName_.isEmpty())
        eventName_ = OCBridging::category();
    return eventName_;
}

QString GALogging::link() const {
    const QString site = tracking::siteSetting(platform::keys::pageEventEndpoint);
    if (site.isEmpty())
        return {};
    return site + QStringLiteral("/php/page-events.php?id=%@&name=%@&action=%@&label=%@");
}

QNetworkAccessManager* GALogging::network() {
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return network_;
}

QUrl GALogging::eventURL(const QString& name, const QString& action, const QString& label) {
    const QString format = link();
    if (format.isEmpty() ||
        !tracking::isAllowedSite(tracking::siteSetting(platform::keys::pageEventEndpoint)))
        return {};
    // The values must stand in the order of the query items in link(): id, name, action, label.
    return queryEncodedURL(fill(format, {hardWareId(), name, action, label}));
}

void GALogging::event(const QString& name, const QString& action, const QString& label) {
    emit eventRequested(name, action, label);
    if (OCBridging::isSandboxed())
        return;
    const QUrl url = eventURL(name, action, label);
    if (url.isEmpty())
        return;
    QNetworkRequest request(url);
    request.setTransferTimeout(timing_.eventTimeoutMs);
    // The request has no body. The manager is the reply's parent, so without the deleteLater()
    // below finished replies would pile up until the manager goes.
    QNetworkReply* reply = network()->sendCustomRequest(request, "POST");
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void GALogging::reportInstallRef() {
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.boolean(QString::fromLatin1(platform::keys::hasLaunchedBefore)))
        return;
    sendInstallRef(eventName(), QStringLiteral("install_ref"), QString(), QPointer<GALogging>(this));
}

void GALogging::sendInstallRef(const QString& name, const QString& action, const QString& label,
                               QPointer<GALogging> weakSelf) {
    // The sandbox and a missing URL count as failed tries too. Each retry builds the URL afresh,
    // so a site set in the meantime is picked up.
    if (OCBridging::isSandboxed()) {
        installRefDidFinish(false, weakSelf);
        return;
    }
    const QUrl url = eventURL(name, action, label);
    if (url.isEmpty()) {
        installRefDidFinish(false, weakSelf);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timing_.installRefTimeoutMs);
    QNetworkReply* reply = network()->sendCustomRequest(request, "POST");
    // With `this` as context the connection ends with the instance, so the captured pointer is not
    // used after that.
    connect(reply, &QNetworkReply::finished, this, [this, reply, weakSelf] {
        // Status 200 alone is an acceptance; a 204 without any network error still counts as a
        // failure.
        const bool success = reply->error() == QNetworkReply::NoError &&
                             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        installRefDidFinish(success, weakSelf);
    });
}

void GALogging::installRefDidFinish(bool success, QPointer<GALogging> weakSelf) {
    if (!weakSelf)
        return;
    if (success) {
        auto& defaults = platform::UserDefaults::standard();
        defaults.set(QString::fromLatin1(platform::keys::hasLaunchedBefore), true);
        defaults.synchronize();
        return;
    }
    // With the default base of 1000 ms, failures one to four wait 2, 4, 8 and 16 seconds, and the
    // fifth ends the retries. The count is not reset here, so a later report on the same instance
    // is sent but not retried.
    ++installRefRetryCount_;
    if (installRefRetryCount_ > 4)
        return;
    const int delay = timing_.retryBaseMs * (1 << installRefRetryCount_);
    platform::dispatch::after(delay, this, [this] { reportInstallRef(); });
}
