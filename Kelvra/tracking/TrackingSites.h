#pragma once

#include <QString>

// The maker's sites usage tracking talks to; each is a setting, empty until set.
namespace tracking {

// The setting's text, trimmed; empty when unset.
QString siteSetting(const char* key);

// True when requests may go to `site` (a site or a whole page address).
bool isAllowedSite(const QString& site);

} // namespace tracking
