/*
 * Checks that ConfigurationManager records an install date in the settings it is given and leaves
 * a value that is already there, and that AppMode maps to and from its raw numbers. Most tests
 * that need settings open their own file in the sandbox. The one for the shared instance needs
 * standard settings without a date, so nothing in the process may have used that instance earlier.
 */
#include "Kelvra/engine/AppMode.h"
#include "Kelvra/engine/ConfigurationManager.h"
#include "Platform/Core/SettingsKeys.h"
#include "tests/support/TestSupport.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
const QString installedDateKey = QString::fromLatin1(platform::keys::installedDate);
}

TEST(ConfigurationManager, RecordsTheInstallDateOnceAndKeepsIt) {
    const QString file = testsupport::sandboxRoot() + "/install.settings";
    // A second of slack on either side allows for a date that loses its fraction when stored.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    std::optional<QDateTime> first;
    {
        // The block ends the first manager and its settings before the same file is opened again,
        // as it would be in a later run.
        platform::UserDefaults defaults(file);
        ConfigurationManager manager(defaults);
        first = manager.installedDate();
        ASSERT_TRUE(first.has_value());
        EXPECT_GE(*first, before);
        EXPECT_LE(*first, QDateTime::currentDateTime().addSecs(1));
        EXPECT_EQ(&manager.defaults(), &defaults);
    }
    // A later run, later in time, finds the recorded date and leaves it.
    platform::UserDefaults defaults(file);
    ConfigurationManager later(defaults);
    EXPECT_EQ(later.installedDate(), first);
}

TEST(ConfigurationManager, AValueOfAnotherKindGivesNoneAndIsLeftAlone) {
    platform::UserDefaults defaults(testsupport::sandboxRoot() + "/other.settings");
    // Set before the manager exists, since a manager that finds no value records a date of its
    // own. The text reads like a date but is a string, and that alone must make it count as none.
    defaults.set(installedDateKey, QStringLiteral("2020-01-01"));
    ConfigurationManager manager(defaults);
    EXPECT_FALSE(manager.installedDate().has_value());
    EXPECT_EQ(defaults.object(installedDateKey), QVariant(QStringLiteral("2020-01-01")));
}

TEST(ConfigurationManager, SharedInstanceRecordsInTheStandardSettings) {
    ASSERT_FALSE(platform::UserDefaults::standard().object(installedDateKey).isValid());
    ConfigurationManager& shared = ConfigurationManager::shared();
    EXPECT_EQ(&shared, &ConfigurationManager::shared());
    EXPECT_EQ(&shared.defaults(), &platform::UserDefaults::standard());
    ASSERT_TRUE(shared.installedDate().has_value());
    EXPECT_EQ(platform::UserDefaults::standard().date(installedDateKey), *shared.installedDate());
}

TEST(AppMode, RawValues) {
    // 2 and -1 lie just outside the valid range at either end and must give no mode instead of a
    // cast value.
    const struct {
        qint64 raw;
        std::optional<AppMode> mode;
    } cases[] = {{0, AppMode::ordane}, {1, AppMode::compress}, {2, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(appModeFromRawValue(c.raw), c.mode) << c.raw;
    EXPECT_EQ(rawValue(AppMode::ordane), 0);
    EXPECT_EQ(rawValue(AppMode::compress), 1);
    // The repeated mode counts once, which needs equal modes to have equal hashes.
    EXPECT_EQ((QSet<AppMode>{AppMode::ordane, AppMode::compress, AppMode::ordane}).size(), 2);
}
