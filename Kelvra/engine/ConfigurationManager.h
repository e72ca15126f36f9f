#pragma once

#include "Platform/Core/UserDefaults.h"

#include <QDateTime>
#include <optional>

// Remembers the date the application first ran, in the settings it is given.
class ConfigurationManager {
public:
    // The one instance over the standard settings; its creation records the install date
    // on the first run that asks.
    static ConfigurationManager& shared();

    // Records the current date as the install date unless the settings hold a value there.
    explicit ConfigurationManager(platform::UserDefaults& defaults);
    ConfigurationManager(const ConfigurationManager&) = delete;
    ConfigurationManager& operator=(const ConfigurationManager&) = delete;

    platform::UserDefaults& defaults() const { return defaults_; }
    // The recorded install date; none when absent or when the key holds something else.
    std::optional<QDateTime> installedDate() const;

private:
    platform::UserDefaults& defaults_;
};
