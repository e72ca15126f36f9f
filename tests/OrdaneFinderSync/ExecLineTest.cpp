// Desktop-entry command lines: quoting and field codes.

#include "OrdaneFinderSync/DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecLineTest, SplitsAndExpands) {
    const QStringList items{QStringLiteral("/a b/x.zip"), QStringLiteral("/c\"d")};
    const struct {
        const char* exec;
        std::optional<QStringList> expected;
    } cases[] = {
        {"kelvra %U", QStringList{"kelvra", "/a b/x.zip", "/c\"d"}},
        {"kelvra %u", QStringList{"kelvra", "/a b/x.zip"}},
        {"\"/opt/my app/run\" --x %F", QStringList{"/opt/my app/run", "--x", "/a b/x.zip", "/c\"d"}},
        {"run \"a \\\"q\\\" \\\\ b\"", QStringList{"run", "a \"q\" \\ b"}},
        {"run %i %c %k 100%%", QStringList{"run", "100%"}},
        {"  run   two  ", QStringList{"run", "two"}},
        {"run \"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findersync::expandExec(QString::fromUtf8(c.exec), items), c.expected) << c.exec;
}

} // namespace
