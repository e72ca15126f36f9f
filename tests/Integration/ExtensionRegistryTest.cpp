/*
 * Drives the extension registry both through the pluginkit tool, run as a separate process, and
 * through the library in this one; the two have to see the same state. makeExtension builds a
 * folder in the sandbox, and adding, choosing and removing it must then show in the listing and in
 * the files below XDG_DATA_HOME. The remaining tests cover the text format of the listing and the
 * settings that name external tools.
 */
#include "Platform/Integration/ExtensionRegistry.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const QString identifier = QStringLiteral("app.kelvra.Kelvra.OrdaneFinderSync");

QString dataHome() {
    return qEnvironmentVariable("XDG_DATA_HOME");
}

// An extension folder as the application carries it, with one template per file manager.
QString makeExtension(const QString& parent) {
    const QString path =
        testsupport::sandboxRoot() + QLatin1Char('/') + parent + QStringLiteral("/OrdaneFinderSync.appex");
    writeFile(path + QStringLiteral("/extension.info"),
              "Identifier=" + identifier.toUtf8() + "\nVersion=1.0.0\n");
    const QString templates = path + QStringLiteral("/integration-templates/");
    // @EXTENSION_PATH_PYTHON@ is expected to turn into a quoted Python string and @HOST_EXEC@ into
    // a quoted command, so the templates put no quotes around them.
    writeFile(templates + QStringLiteral("nautilus-python/extensions/ordane.py"),
              "HOST = @EXTENSION_PATH_PYTHON@ + '/host'\n");
    writeFile(templates + QStringLiteral("kio/servicemenus/ordane.desktop"), "Exec=@HOST_EXEC@ %F\n");
    // The first test wants the installed menu to be executable, so its template carries the
    // owner's execute bit.
    QFile::setPermissions(templates + QStringLiteral("kio/servicemenus/ordane.desktop"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(templates + QStringLiteral("nemo/actions/ordane.nemo_action"), "Exec=@HOST_EXEC@ %F\n");
    return path;
}

// The menu command line installed for an extension folder: its host, quoted.
QByteArray execLine(const QString& path) {
    // A percent sign starts a field code in an Exec line, so one in the path is doubled: Kelvra
    // 100% is written Kelvra 100%%. The closing %F stays single because it is a real field code.
    return "Exec=\"" + path.toUtf8().replace("%", "%%") + "/OrdaneFinderSync\" %F\n";
}

int pluginkit(const QStringList& arguments, QByteArray* output = nullptr) {
    return testsupport::runTool(QStringLiteral(ORDANE_PLUGINKIT), arguments, {}, output);
}

TEST(ExtensionRegistryTool, ListsAPathWithASpaceAsOneTokenAndEnablesIt) {
    const QString path = makeExtension(QStringLiteral("My Apps/Kelvra 100%"));
    ASSERT_EQ(pluginkit({QStringLiteral("-a"), path}), 0);

    QByteArray listing;
    ASSERT_EQ(pluginkit({QStringLiteral("-m"), QStringLiteral("-A"), QStringLiteral("-D"),
                         QStringLiteral("-v"), QStringLiteral("-i"), identifier},
                        &listing),
              0);
    // Only the end is compared because the sandbox root comes before it. The space turns into %20
    // and the percent sign into %25.
    EXPECT_TRUE(listing.endsWith("/My%20Apps/Kelvra%20100%25/OrdaneFinderSync.appex\n"))
        << listing.constData();
    EXPECT_EQ(platform::registeredPathsFromListing(QString::fromUtf8(listing)), QStringList{path});
    EXPECT_FALSE(platform::ExtensionRegistry().isEnabled(identifier));

    ASSERT_EQ(pluginkit({QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"), identifier}), 0);
    EXPECT_TRUE(platform::ExtensionRegistry().isEnabled(identifier));
    pluginkit({QStringLiteral("-m"), QStringLiteral("-i"), identifier}, &listing);
    EXPECT_TRUE(listing.startsWith("+")) << listing.constData();

    // Every template is in place below the data folder, pointing at this copy.
    const QString menu = dataHome() + QStringLiteral("/kio/servicemenus/ordane.desktop");
    EXPECT_EQ(readFile(menu), execLine(path));
    EXPECT_TRUE(QFileInfo(menu).isExecutable());
    EXPECT_EQ(readFile(dataHome() + QStringLiteral("/nautilus-python/extensions/ordane.py")),
              "HOST = \"" + path.toUtf8() + "\" + '/host'\n");
    EXPECT_TRUE(QFileInfo::exists(dataHome() + QStringLiteral("/nemo/actions/ordane.nemo_action")));

    ASSERT_EQ(pluginkit({QStringLiteral("-r"), path}), 0);
    EXPECT_FALSE(QFileInfo::exists(menu));
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/nemo/actions/ordane.nemo_action")));
    EXPECT_FALSE(platform::ExtensionRegistry().isEnabled(identifier));
    pluginkit({QStringLiteral("-m"), QStringLiteral("-i"), identifier}, &listing);
    // The buffer still holds the earlier listing, so this passes only when the run replaces it
    // with nothing.
    EXPECT_EQ(listing, QByteArray());
}

TEST(ExtensionRegistryTool, UseChoosesTheNewestCopyAndRefusesWhatIsNoExtension) {
    const QString older = makeExtension(QStringLiteral("old"));
    const QString newer = makeExtension(QStringLiteral("new"));
    platform::ExtensionRegistry registry;
    ASSERT_TRUE(registry.add(older));
    ASSERT_TRUE(registry.use(identifier));
    // Both copies carry the same identifier and version 1.0.0, so neither settles which is newer;
    // the one made and added last has to win the second use.
    ASSERT_TRUE(registry.add(newer));
    ASSERT_TRUE(registry.use(identifier));
    const QString menu = dataHome() + QStringLiteral("/kio/servicemenus/ordane.desktop");
    EXPECT_EQ(readFile(menu), execLine(newer));

    // Forgetting the older copy leaves the chosen one's files alone.
    ASSERT_TRUE(registry.remove(older));
    EXPECT_TRUE(QFileInfo::exists(menu));
    EXPECT_EQ(registry.records().size(), 1);

    // The folder exists but is empty, so the refusal comes from what it lacks and not from a
    // missing path.
    const QString plain = testsupport::sandboxRoot() + QStringLiteral("/plain");
    QDir().mkpath(plain);
    EXPECT_NE(pluginkit({QStringLiteral("-a"), plain}), 0);
    EXPECT_NE(pluginkit({QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"),
                         QStringLiteral("no.such")}),
              0);
    // Status 64 is for a command line the tool does not take, here -x alone or adding and removing
    // in one call; the refusals above need only be nonzero.
    EXPECT_EQ(pluginkit({QStringLiteral("-x")}), 64);
    EXPECT_EQ(pluginkit({QStringLiteral("-a"), plain, QStringLiteral("-r"), plain}), 64);
}

struct ListingCase {
    const char* name;
    const char* path;
    const char* token;
};

class ListingPaths : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingPaths, EncodeAsOneTokenAndDecodeBack) {
    const QString path = QString::fromUtf8(GetParam().path);
    EXPECT_EQ(platform::encodeListingPath(path), QString::fromUtf8(GetParam().token));
    EXPECT_EQ(platform::decodeListingPath(platform::encodeListingPath(path)), path);
}

// Whitespace separates tokens and lines in a listing, so it is escaped. The percent sign is too: a
// folder literally named 100%20 becomes 100%2520, or decoding would turn its name into one with a
// space. Non-ASCII characters stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Paths, ListingPaths,
    ::testing::Values(ListingCase{"Plain", "/opt/a.appex", "/opt/a.appex"},
                      ListingCase{"Space", "/My Apps/a.appex", "/My%20Apps/a.appex"},
                      ListingCase{"Percent", "/100%20/a.appex", "/100%2520/a.appex"},
                      ListingCase{"TabAndLineFeed", "/a\tb\nc.appex", "/a%09b%0Ac.appex"},
                      ListingCase{"NonAscii", "/K\xc3\xa9lvra/a.appex", "/K\xc3\xa9lvra/a.appex"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingPaths, OnlyLastTokensEndingInAppexCount) {
    // The header, the blank line and the path ending in /extra yield nothing. The other three
    // lines each give a path, decoded from %20, in listing order; the repeated one is kept twice,
    // so callers must expect duplicates.
    const QString listing = QStringLiteral("header line\n"
                                           "+    app.x(1.0)\t/Applications/K.app/Contents/PlugIns/O.appex\n"
                                           "\n"
                                           "     app.x(1.0)  \t  /Volumes/Kelvra%201/O.appex\n"
                                           "     app.x(1.0)\t/opt/O.appex/extra\n"
                                           "     app.x(1.0)\t/Volumes/Kelvra%201/O.appex\n");
    EXPECT_EQ(platform::registeredPathsFromListing(listing),
              (QStringList{QStringLiteral("/Applications/K.app/Contents/PlugIns/O.appex"),
                           QStringLiteral("/Volumes/Kelvra 1/O.appex"),
                           QStringLiteral("/Volumes/Kelvra 1/O.appex")}));
}

} // namespace

namespace {

TEST(ExtensionRegistryTools, ToolPathsAreSettingsWithTheInstalledToolAsDefault) {
    EXPECT_EQ(platform::pluginKitToolPath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/ordane-pluginkit"));
    // Both defaults are checked before anything is stored, since the settings object is shared by
    // the whole process. An unset restart command is an empty list, and a plain string becomes a
    // list of one.
    EXPECT_EQ(platform::fileManagerRestartCommand(), QStringList());
    auto& defaults = platform::UserDefaults::standard();
    const QString restartKey = QString::fromLatin1(platform::keys::fileManagerRestartTool);
    defaults.set(QString::fromLatin1(platform::keys::pluginKitTool), QStringLiteral("/opt/fake/pluginkit"));
    defaults.set(restartKey, QStringLiteral("/opt/fake/restart"));
    EXPECT_EQ(platform::pluginKitToolPath(), QStringLiteral("/opt/fake/pluginkit"));
    EXPECT_EQ(platform::fileManagerRestartCommand(), QStringList{QStringLiteral("/opt/fake/restart")});
    // A program with its arguments is a list.
    const QStringList restart{QStringLiteral("/usr/bin/nautilus"), QStringLiteral("-q")};
    defaults.set(restartKey, restart);
    EXPECT_EQ(platform::fileManagerRestartCommand(), restart);
}

} // namespace
