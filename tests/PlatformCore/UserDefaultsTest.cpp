/*
 * Checks the settings store, the log hook and the application's build identifiers. The storage
 * tests write through one store object, let it go out of scope and read the same file through a
 * second, so the answers come from disk and not from memory. The shared store and the log hook
 * outlive a test, so the hook and the identifier setting are put back after use.
 */
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using platform::UserDefaults;

TEST(UserDefaults, StandardSettingsLiveInTheTestsOwnConfigFolder) {
    auto& defaults = UserDefaults::standard();
    defaults.set("archiveActionType", 1);
    // Called before looking for the file, so the check does not depend on when set() writes by
    // itself.
    defaults.synchronize();
    EXPECT_TRUE(defaults.filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Kelvra/"))
        << defaults.filePath().toStdString();
    EXPECT_TRUE(QFileInfo::exists(defaults.filePath()));
}

TEST(UserDefaults, OddKeysAndTypedValuesSurviveARoundTrip) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.defaults");
    // The colon, slashes and spaces could be taken for syntax in a settings file, so the key must
    // come back unchanged.
    const QString urlKey = "bc_file:///home/user/My Folder/";
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        UserDefaults d(file);
        // The length is given because the data holds a zero byte: 8 + 1 + 5 = 14. Without it the
        // array would end after "bookmark".
        d.set(urlKey, QByteArray("bookmark\0bytes", 14));
        d.set("group/like:key", "text");
        d.set("count", 42);
        d.set("flag", true);
        d.set("when", when);
        d.set("ratio", 0.25);
        d.synchronize();
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.data(urlKey), QByteArray("bookmark\0bytes", 14));
    EXPECT_EQ(reread.string("group/like:key"), "text");
    // The slash in the key above is plain text and must not create an entry for the part before
    // it.
    EXPECT_FALSE(reread.hasStoredValue("group"));
    // Asks for the stored type as well as the value, since a number saved as the text "42" could
    // still convert to 42.
    EXPECT_EQ(reread.object("count").typeId(), QMetaType::Int);
    EXPECT_EQ(reread.integer("count"), 42);
    EXPECT_EQ(reread.object("flag").typeId(), QMetaType::Bool);
    EXPECT_TRUE(reread.boolean("flag"));
    EXPECT_EQ(reread.date("when"), when);
    EXPECT_DOUBLE_EQ(reread.doubleValue("ratio"), 0.25);
    EXPECT_FALSE(reread.date("count").isValid()) << "a value of another type is no date";
}

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNeverWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.defaults");
    {
        UserDefaults d(file);
        d.registerDefaults({{"NSApplicationCrashOnExceptions", true}, {"appMode", 0}});
        EXPECT_TRUE(d.boolean("NSApplicationCrashOnExceptions"));
        // A registered value answers reads but does not count as stored.
        EXPECT_FALSE(d.hasStoredValue("NSApplicationCrashOnExceptions"));
        // The stored 1 hides the registered 0 until it is removed.
        d.set("appMode", 1);
        EXPECT_EQ(d.integer("appMode"), 1);
        d.remove("appMode");
        EXPECT_EQ(d.integer("appMode"), 0) << "the registered default answers again";
        d.synchronize();
    }
    UserDefaults reread(file);
    // Nothing is registered with this second store, so a valid value here could only have come
    // from the file.
    EXPECT_FALSE(reread.object("NSApplicationCrashOnExceptions").isValid());
    EXPECT_FALSE(reread.object("missing").isValid());
    EXPECT_EQ(reread.string("missing"), "");
}

TEST(Log, HookReceivesSingleLines) {
    QStringList lines;
    // The hook holds a reference to the local list, so the previous one has to be restored before
    // the list goes away.
    auto previous = platform::log::setHook([&](const QString& l) { lines << l; });
    platform::log::line("Checksum failed!\n");
    platform::log::line("two\nparts");
    platform::log::setHook(previous);
    // The line feed at the end is dropped and the one inside becomes a space, so each call gives
    // one line.
    EXPECT_EQ(lines, (QStringList{"Checksum failed!", "two parts"}));
}

TEST(Bundle, BuildInformationAndIdentifierSettings) {
    EXPECT_EQ(platform::bundle::displayName(), "Kelvra");
    EXPECT_EQ(platform::bundle::version(), "1.0.0");
    EXPECT_EQ(platform::bundle::buildNumber(), "1");
    EXPECT_EQ(platform::bundle::identifier(), "app.kelvra.Kelvra");
    // A stored setting takes precedence over the built-in identifier. Removing it below brings the
    // built-in one back and keeps this value from later tests.
    UserDefaults::standard().set("identifiers/extension", "test.extension");
    EXPECT_EQ(platform::bundle::extensionIdentifier(), "test.extension");
    UserDefaults::standard().remove("identifiers/extension");
    EXPECT_EQ(platform::bundle::extensionIdentifier(), "app.kelvra.Kelvra.OrdaneFinderSync");
    EXPECT_FALSE(platform::bundle::executableName().isEmpty());
}
