/*
 * Reads site addresses from the user defaults and checks them against the platform's endpoint
 * rules; strict parsing makes a malformed address an invalid URL.
 */
#include "Kelvra/tracking/TrackingSites.h"

#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/Endpoint.h"

#include <QUrl>

namespace tracking {

QString siteSetting(const char* key) {
    return platform::UserDefaults::standard().string(QString::fromLatin1(key)).trimmed();
}

bool isAllowedSite(const QString& site) {
    return platform::isAllowedEndpoint(QUrl(site, QUrl::StrictMode));
}

} // namespace tracking
