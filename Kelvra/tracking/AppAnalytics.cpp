/*
 * Sends named events to the analytics client: both event methods go through logEvent, which
 * gathers the values from parameters() afresh for each event and passes them on as a map.
 */
#include "Kelvra/tracking/AppAnalytics.h"

#include "Kelvra/engine/OCBridging.h"
#include "Platform/Integration/Analytics.h"

#include <QDate>
#include <QLocale>
#include <QVariantMap>

void AppAnalytics::analyticsLaunchEventWithLabel(const QString& label) {
    logEvent(QStringLiteral("launch"), label);
}

void AppAnalytics::analyticsNewUserEventWithLabel(const QString& label) {
    logEvent(QStringLiteral("new_user"), label);
}

void AppAnalytics::logEvent(const QString& name, const QString& label) {
    QVariantMap map;
    // QVariantMap sorts by key, so the order of the list does not reach the client.
    for (const auto& [key, value] : parameters(label))
        map.insert(key, value);
    platform::logEvent(name, map);
}

AppAnalytics::Parameters AppAnalytics::parameters(const QString& label) {
    const QLocale locale = QLocale::system();
    QString region = QLocale::territoryToCode(locale.territory());
    // A locale without a territory is sent as "unknown" rather than as an empty value.
    if (locale.territory() == QLocale::AnyTerritory || region.isEmpty())
        region = QStringLiteral("unknown");
    QString osVersion = OCBridging::systemVersion();
    // The processor type travels inside the version text: "14.2" becomes "14.2-ARM".
    if (OCBridging::runningOnAppleSilicon())
        osVersion += QStringLiteral("-ARM");
    return {{QStringLiteral("date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("item_category"), OCBridging::category()},
            {QStringLiteral("userID"), OCBridging::HardwareID()},
            {QString::fromLatin1(regionKey), region},
            {QStringLiteral("osVersion"), osVersion},
            {QStringLiteral("label"), label}};
}
