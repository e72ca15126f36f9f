// Desktop-entry command lines: quoting and field codes.

#include "OrdaneFinderSync/DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

// Each line is split first and its codes are filled in afterwards, so the space and the quote
// inside the items neither break an argument nor open a quoted part.
TEST(ExecLineTest, SplitsAndExpands) {
    const QStringList items{QStringLiteral("/a b/x.zip"), QStringLiteral("/c\"d")};
    findersync::DesktopEntry entry;
    entry.name = QStringLiteral("Other App");
    entry.icon = QStringLiteral("other-icon");
    entry.path = QStringLiteral("/usr/share/applications/other.desktop");
    const struct {
        const char* exec;
        std::optional<QStringList> expected;
    } cases[] = {
        {"kelvra %U", QStringList{"kelvra", "/a b/x.zip", "/c\"d"}},
        {"kelvra %u", QStringList{"kelvra", "/a b/x.zip"}},
        {"\"/opt/my app/run\" --x %F", QStringList{"/opt/my app/run", "--x", "/a b/x.zip", "/c\"d"}},
        {"run \"a \\\"q\\\" \\\\ b\"", QStringList{"run", "a \"q\" \\ b"}},
        {"run %i %c %k 100%%", QStringList{"run", "--icon", "other-icon", "Other App",
                                           "/usr/share/applications/other.desktop", "100%"}},
        // A code inside an argument takes the item in its place; the item's own "%u" stays.
        {"run --url=%u", QStringList{"run", "--url=/a b/x.zip"}},
        {"run \"--name=%c\" x%%y%d", QStringList{"run", "--name=Other App", "x%y"}},
        {"  run   two  ", QStringList{"run", "two"}},
        {"run \"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findersync::expandExec(QString::fromUtf8(c.exec), items, entry), c.expected) << c.exec;
}

// With no items and the default entry, a code that is a whole argument drops out, while one inside
// an argument leaves the rest standing: --url=%u becomes --url=.
TEST(ExecLineTest, CodesForNothingGiveNoArgument) {
    const struct {
        const char* exec;
        QStringList expected;
    } cases[] = {
        {"run %f %U %i %c %k", {"run"}},
        {"run --url=%u", {"run", "--url="}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findersync::expandExec(QString::fromUtf8(c.exec), {}), c.expected) << c.exec;
    EXPECT_EQ(findersync::expandExec(QStringLiteral("run --url=%u"), {QStringLiteral("/x%u.zip")}),
              (QStringList{"run", "--url=/x%u.zip"}))
        << "an item is never scanned for codes";
}

} // namespace
