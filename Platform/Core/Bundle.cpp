/*
 * Answers from three sources: macros fixed at build time, the running executable's path, and user
 * settings that replace built-in identifiers. Nothing is cached here, so resource lookups go back
 * to the environment and the disk on each call.
 */
#include "Platform/Core/Bundle.h"

#include "BuildInfo.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::bundle {

QString displayName() { return QStringLiteral(KELVRA_DISPLAY_NAME); }
QString name() { return QStringLiteral(KELVRA_NAME); }

QString executableName() {
    // Empty while no QCoreApplication exists; the built-in name then stands in.
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QStringLiteral(KELVRA_EXECUTABLE_NAME) : QFileInfo(path).fileName();
}

QString version() { return QStringLiteral(KELVRA_VERSION); }
QString buildNumber() { return QStringLiteral(KELVRA_BUILD_NUMBER); }
QString copyright() { return QStringLiteral(KELVRA_COPYRIGHT); }

namespace {
// An empty value counts as unset, so a setting cannot blank an identifier.
QString setting(const char* key, const char* fallback) {
    const QString value = UserDefaults::standard().string(QString::fromLatin1(key));
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
} // namespace

QString identifier() { return setting(keys::applicationIdentifier, "app.kelvra.Kelvra"); }
QString desktopFileName() { return QStringLiteral("kelvra.desktop"); }
QString extensionIdentifier() {
    return setting(keys::extensionIdentifier, "app.kelvra.Kelvra.OrdaneFinderSync");
}
QString storeIdentifier() { return setting(keys::storeIdentifier, "app.kelvra.Kelvra.store"); }

QString resourcesPath() {
    const QString overridden = qEnvironmentVariable("KELVRA_RESOURCES");
    // Taken without checking that the folder exists.
    if (!overridden.isEmpty())
        return overridden;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty()) {
        // From /opt/kelvra/bin this gives /opt/kelvra/share/kelvra once cleaned; without such a
        // folder the source tree serves.
        const QString installed = QDir(appDir).absoluteFilePath(QStringLiteral("../share/kelvra"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
    }
    return QStringLiteral(KELVRA_SOURCE_DIR "/Kelvra/resources");
}

QString resourcePath(const QString& relativePath) {
    // An absolute argument comes back unchanged, bypassing the resources folder.
    const QString path = QDir(resourcesPath()).absoluteFilePath(relativePath);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace platform::bundle
