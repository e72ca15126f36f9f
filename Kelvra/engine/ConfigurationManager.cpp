#include "Kelvra/engine/ConfigurationManager.h"

#include "Platform/Core/SettingsKeys.h"

namespace {
QString installedDateKey() {
    return QString::fromLatin1(platform::keys::installedDate);
}
} // namespace

ConfigurationManager& ConfigurationManager::shared() {
    static ConfigurationManager instance(platform::UserDefaults::standard());
    return instance;
}

ConfigurationManager::ConfigurationManager(platform::UserDefaults& defaults)
    : defaults_(defaults) {
    if (defaults_.object(installedDateKey()).isValid())
        return;
    defaults_.set(installedDateKey(), QDateTime::currentDateTime());
    // Written through at once: a run that ends without an event loop would otherwise lose
    // it, and the next run would record a later date.
    defaults_.synchronize();
}

std::optional<QDateTime> ConfigurationManager::installedDate() const {
    const QVariant value = defaults_.object(installedDateKey());
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value.toDateTime();
}
