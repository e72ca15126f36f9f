/*
 * Fetches a JSON feed, compares its version with the running one, and announces the outcome by
 * signal and, where wanted, by alert. Both public entry points lead into check, differing only in
 * a flag that says whether the user asked. The reply's handler settles on one outcome and passes
 * it, with that flag, to report. checking_ stays set from the request until its reply finishes, so
 * at most one request is in flight.
 */
#include "Platform/Integration/Updater.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Integration/Endpoint.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Workspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

namespace platform {

Updater::Updater(std::optional<QUrl> feed, QObject* parent)
    : QObject(parent)
    , feed_(std::move(feed)) {}

Updater::~Updater() = default;

std::optional<QUrl> Updater::feedURL() const {
    // A feed given to the constructor takes precedence even when it is not allowed: the answer is
    // then none, without falling back to the setting.
    if (feed_)
        return isAllowedEndpoint(*feed_) ? feed_ : std::nullopt;
    return endpointFromSetting(keys::updateFeedURL);
}

bool Updater::canCheckForUpdates() const {
    return feedURL().has_value();
}

void Updater::start() {
    check(false);
}

void Updater::checkForUpdates() {
    check(true);
}

void Updater::check(bool userInitiated) {
    const auto feed = feedURL();
    if (!feed && userInitiated)
        report(Outcome::ByPackages, {}, {}, true);
    if (!feed || checking_)
        return;
    checking_ = true;
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(*feed);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(request);
    // With `this` as the context object, the handler is disconnected when the updater is destroyed
    // and cannot run on a dead one.
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        // Deferred, because the reply is still emitting its signal and its body is read below.
        reply->deleteLater();
        // Cleared ahead of every return, so a failed check does not block the next.
        checking_ = false;
        if (reply->error() != QNetworkReply::NoError) {
            report(Outcome::Failed, {}, {}, userInitiated);
            return;
        }
        const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
        const QString version = feed.value(QStringLiteral("version")).toString();
        const QUrl page(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        const QVersionNumber offered = QVersionNumber::fromString(version);
        // Malformed JSON yields an empty object and so an empty version, which ends here just like
        // a missing or non-numeric one.
        if (offered.isNull()) {
            report(Outcome::Failed, {}, {}, userInitiated);
            return;
        }
        // Compared number by number, so 1.10.0 is newer than 1.9.0. A page that is not allowed
        // becomes an empty URL: the update is still announced, but without a download button.
        if (offered > QVersionNumber::fromString(bundle::version()))
            report(Outcome::UpdateAvailable, version, isAllowedEndpoint(page) ? page : QUrl(), userInitiated);
        else
            report(Outcome::UpToDate, {}, {}, userInitiated);
    });
}

void Updater::report(Outcome outcome, const QString& version, const QUrl& page, bool userInitiated) {
    emit checkFinished(outcome, version, page);
    if (outcome == Outcome::UpdateAvailable) {
        Alert alert(tr("A new version of %1 is available.").arg(bundle::displayName()),
                    tr("Version %1 is available; you have %2.").arg(version, bundle::version()));
        alert.style = AlertStyle::Informational;
        if (page.isValid())
            alert.buttons = QStringList{tr("Show Download Page"), tr("Later")};
        // The page is tested again because an alert without buttons of its own gets a single OK,
        // which also answers FirstButton.
        presenter().beginAlert(alert, nullptr, [page](const AlertResult& result) {
            if (page.isValid() && result.response == AlertResponse::FirstButton)
                workspace().open(page);
        });
    } else if (outcome == Outcome::ByPackages) {
        Alert alert(tr("Updates come with your system’s packages."),
                    tr("%1 is updated by the system’s package manager, together with the rest of the system.")
                        .arg(bundle::displayName()));
        alert.style = AlertStyle::Informational;
        // Nothing depends on the answer, so the completion is empty.
        presenter().beginAlert(alert, nullptr, [](const AlertResult&) {});
    } else if (userInitiated) {
        Alert alert(outcome == Outcome::UpToDate ? tr("You’re up to date!") : tr("Update Error!"),
                    outcome == Outcome::UpToDate ? tr("%1 %2 is currently the newest version available.")
                                                       .arg(bundle::displayName(), bundle::version())
                                                 : tr("An error occurred while checking for updates."));
        alert.style = outcome == Outcome::UpToDate ? AlertStyle::Informational : AlertStyle::Warning;
        presenter().beginAlert(alert, nullptr, [](const AlertResult&) {});
    }
}

} // namespace platform
