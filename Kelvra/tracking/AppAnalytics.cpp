#include "Kelvra/tracking/AppAnalytics.h"

void AppAnalytics::analyticsLaunchEventWithLabel(const QString& label) {
    logEvent(QStringLiteral("launch"), label);
}

void AppAnalytics::analyticsNewUserEventWithLabel(const QString& label) {
    logEvent(QStringLiteral("new_user"), label);
}

void AppAnalytics::logEvent(const QString&, const QString&) {}

AppAnalytics::Parameters AppAnalytics::parameters(const QString& label) {
    return {{QStringLiteral("label"), label}};
}
