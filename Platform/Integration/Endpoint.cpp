/*
 * Reads an endpoint URL from the settings and lets it through only when its scheme and host pass
 * one check.
 */
#include "Platform/Integration/Endpoint.h"

#include "Platform/Core/UserDefaults.h"

#include <QHostAddress>

namespace platform {

bool isAllowedEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> endpointFromSetting(const char* key) {
    const QString text = UserDefaults::standard().string(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!isAllowedEndpoint(url))
        return std::nullopt;
    return url;
}

} // namespace platform
