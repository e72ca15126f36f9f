#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Named events with a set of text parameters, handed to the analytics client.
class AppAnalytics {
public:
    AppAnalytics() = delete;

    using Parameters = QList<QPair<QString, QString>>;

    // The key under which the region of the user's locale is sent.
    static constexpr const char* regionKey = "region";

    static void analyticsLaunchEventWithLabel(const QString& label);
    static void analyticsNewUserEventWithLabel(const QString& label);

    static void logEvent(const QString& name, const QString& label);
    // "date", "item_category", "userID", region, "osVersion", "label", in this order; the
    // date and the region are read at each call.
    static Parameters parameters(const QString& label);
};
