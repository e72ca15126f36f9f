/*
 * Checks small text helpers against tables of inputs and expected results. Type descriptions are
 * compared with Qt's own MIME database instead of fixed wording, so the tests do not depend on its
 * language. The date cases switch the time zone of the whole process as they go.
 */
#include "Kelvra/engine/TextFunctions.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// A full stop in an earlier folder does not count, a trailing slash is ignored, and the letter
// case is kept.
TEST(TextFunctions, PathExtensionIsTheTextAfterTheLastFullStopOfTheLastComponent) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"a.zip", "zip"},
        {"dir/a.tar.gz", "gz"},
        {"a", ""},
        {"dir.d/readme", ""},
        {"dir/sub.folder/", "folder"},
        {"a.", ""},
        {"/abs/x.TXT", "TXT"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
}

TEST(TextFunctions, FileTypeDescriptionComesFromTheLastExtension) {
    const QString zip = QMimeDatabase().mimeTypeForName(QStringLiteral("application/zip")).comment();
    ASSERT_FALSE(zip.isEmpty());
    EXPECT_EQ(fileTypeDescription(QStringLiteral("a.zip")), zip);
    EXPECT_EQ(fileTypeDescription(QStringLiteral("folder/A.ZIP")), zip);
    // Only "gz" is looked at, so the answer is plain gzip and not the type the database has for
    // compressed tar files.
    const QString gzip = QMimeDatabase().mimeTypeForName(QStringLiteral("application/gzip")).comment();
    EXPECT_EQ(fileTypeDescription(QStringLiteral("a.tar.gz")), gzip);

    for (const char* none : {"a", "a.unknownext", "a.", "folder.d/readme"})
        EXPECT_FALSE(fileTypeDescription(QString::fromUtf8(none)).has_value()) << none;
}

TEST(TextFunctions, FormattedDateIsLocalTime) {
    // POSIX zone strings count hours west of UTC, so "<+02>-2" lies two hours ahead and turns
    // second 0 into 02:00.
    const struct {
        const char* zone;
        qint64 seconds;
        const char* expected;
    } cases[] = {
        {"UTC0", 0, "1970-01-01 00:00:00"},
        {"<+02>-2", 0, "1970-01-01 02:00:00"},
        {"<-05>5", 0, "1969-12-31 19:00:00"},
        {"UTC0", 1700000000, "2023-11-14 22:13:20"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library read TZ again after the change.
        tzset();
        EXPECT_EQ(formattedDate(c.seconds), QString::fromUtf8(c.expected)) << c.zone;
    }
}

// The order is display name, executable name, name, then a fixed fallback when all three are
// empty.
TEST(TextFunctions, AppDisplayNameTakesTheFirstNonEmptyName) {
    const struct {
        const char* displayName;
        const char* executableName;
        const char* name;
        const char* expected;
    } cases[] = {
        {"Kelvra", "kelvra", "KelvraName", "Kelvra"},
        {"", "kelvra", "KelvraName", "kelvra"},
        {"", "", "KelvraName", "KelvraName"},
        {"", "", "", "Pextor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appDisplayName(QString::fromUtf8(c.displayName), QString::fromUtf8(c.executableName),
                                 QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(appDisplayName(), QStringLiteral("Kelvra"));
}
