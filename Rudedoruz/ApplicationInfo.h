#pragma once

#include <QString>
#include <QVariantMap>

namespace rdz {

// The application's own facts as texts, under their Info keys ("CFBundleName" ...).
// They are read once, on first use from any thread, and kept for the life of the process.
class ApplicationInfo {
public:
    ApplicationInfo() = delete;

    static QString appName();       // "CFBundleName"
    static QString copyright();     // "NSHumanReadableCopyright"
    static QString version();       // "CFBundleShortVersionString"
    static QString bulid();         // "CFBundleVersion"
    static QString appIdentifier(); // "CFBundleIdentifier"

    // The text under `key`, or "-" when the key is missing, holds no text or an empty one.
    static QString text(const QVariantMap& info, const QString& key);
};

} // namespace rdz
