#pragma once

#include <QString>

// What the application knows about itself: names, version, identifiers, resources.
namespace platform::bundle {

QString displayName();     // "Kelvra"
QString name();            // "Kelvra"
QString executableName();  // the running program's file name
QString version();         // "1.0.0"
QString buildNumber();     // "1"
QString copyright();

// Identifiers are settings with built-in defaults.
QString identifier();          // app.kelvra.Kelvra
QString desktopFileName();     // kelvra.desktop
QString extensionIdentifier(); // app.kelvra.Kelvra.OrdaneFinderSync
QString storeIdentifier();     // app.kelvra.Kelvra.store

// The folder of bundled resources: `../share/kelvra` beside an installed executable,
// else the source tree's Kelvra/resources. Overridable with KELVRA_RESOURCES.
QString resourcesPath();
// A resource's absolute path, or an empty text when it does not exist.
QString resourcePath(const QString& relativePath);

} // namespace platform::bundle
