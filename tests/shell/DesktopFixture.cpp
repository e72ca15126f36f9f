/*
 * Redirects the XDG variables to folders under a temporary root for the length of one test, and
 * collects the usage events and log lines that arrive meanwhile. SetUp saves the old values,
 * builds the folders, sets the variables and then starts recording. TearDown stops recording
 * before it restores the variables, since both the connection and the log hook hold a pointer to
 * the fixture. The helpers write into those folders, so they need SetUp to have run, and a derived
 * fixture has to call both base methods.
 */
#include "tests/shell/DesktopFixture.h"

#include "Kelvra/tracking/GALogging.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {

// Saving and restoring both go by this list, so a variable that SetUp sets has to be named here or
// its test value outlives the test.
const char* const variables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP"};

} // namespace

void DesktopFixture::SetUp() {
    ASSERT_TRUE(root_.isValid());
    // The settings stay in the test's home (the folder is fixed at their first use), and
    // start without the keys these tests write.
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    for (const char* key :
         {platform::keys::isNeverShowAgain, platform::keys::dontShowAgain, platform::keys::archiveActionType})
        settings.remove(QString::fromLatin1(key));
    // Must come before the first qputenv. An unset variable is kept as nullopt, so that TearDown
    // unsets it again instead of leaving it empty.
    for (const char* variable : variables) {
        const QByteArray name(variable);
        saved_.append(
            {name, qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt});
    }
    for (const char* folder : {"config", "data/applications", "etc/xdg", "usr/share/applications"})
        ASSERT_TRUE(QDir().mkpath(root() + QLatin1Char('/') + QLatin1String(folder)));
    // XDG_DATA_DIRS points at the root's usr/share below, which would otherwise hide the system's
    // MIME database.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), root() + QStringLiteral("/usr/share/mime")));
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", (root() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root() + QStringLiteral("/etc/xdg")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root() + QStringLiteral("/usr/share")).toUtf8());
    // In lower case this is the prefix of testdesk-mimeapps.list, the file desktopList() names.
    qputenv("XDG_CURRENT_DESKTOP", "TestDesk");
    installApplication(QStringLiteral("kelvra.desktop"), QStringLiteral("Kelvra"));

    eventConnection_ = QObject::connect(&GALogging::standard(), &GALogging::eventRequested,
                                        [this](const QString&, const QString& action, const QString& label) {
                                            events_.append(action + QLatin1Char('/') + label);
                                        });
    platform::log::setHook([this](const QString& line) { logLines_.append(line); });
}

void DesktopFixture::TearDown() {
    QObject::disconnect(eventConnection_);
    platform::log::setHook({});
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void DesktopFixture::installApplication(const QString& desktopId, const QString& name,
                                        const QByteArray& extraLines) {
    QByteArray entry = "[Desktop Entry]\nType=Application\nExec=true\n";
    if (!name.isEmpty())
        entry += "Name=" + name.toUtf8() + '\n';
    entry += extraLines;
    ASSERT_TRUE(
        testsupport::writeFile(root() + QStringLiteral("/usr/share/applications/") + desktopId, entry));
}

void DesktopFixture::uninstallApplication(const QString& desktopId) {
    QFile::remove(root() + QStringLiteral("/usr/share/applications/") + desktopId);
}

void DesktopFixture::writeDefaults(const QString& path, const QList<std::pair<QString, QString>>& defaults) {
    QByteArray text = "[Default Applications]\n";
    // One line per type, such as "application/gzip=other.desktop;".
    for (const auto& [type, id] : defaults)
        text += type.toUtf8() + '=' + id.toUtf8() + ";\n";
    ASSERT_TRUE(testsupport::writeFile(path, text));
}

QStringList DesktopFixture::actions() const {
    QStringList result;
    // Keeps the part before the first slash: "set_default_extract_click/failure" gives
    // "set_default_extract_click".
    for (const QString& event : events_)
        result.append(event.section(QLatin1Char('/'), 0, 0));
    return result;
}
