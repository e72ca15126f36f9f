#pragma once

// The one rule for where anything may be sent: a filled setting naming an https URL, or
// a plain http one on this machine's loopback (a local relay or a test server). Every
// client that sends reports or events asks here first.

#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

bool isAllowedEndpoint(const QUrl& url);

// The URL stored under the settings key, when it is filled and allowed.
std::optional<QUrl> endpointFromSetting(const char* key);

} // namespace platform
