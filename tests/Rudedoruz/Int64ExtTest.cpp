#include "Rudedoruz/Int64Ext.h"

#include <gtest/gtest.h>
#include <limits>

using rdz::Int64Ext;

namespace {

TEST(Int64ExtTest, ByteCountsInTheFileStyle) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        qint64 count;
        QLocale locale;
        const char* text;
    } cases[] = {
        {0, english, "Zero KB"},
        {1, english, "1 byte"},
        {999, english, "999 bytes"},
        {1000, english, "1 KB"},
        {1499, english, "1 KB"},
        {1500, english, "2 KB"},
        {999499, english, "999 KB"},
        {999999, english, "1 MB"}, // rounding up carries into the next unit
        {1234567, english, "1.2 MB"},
        {1000000, english, "1 MB"}, // trailing zeros dropped
        {1000000000, english, "1 GB"},
        {1234567890, english, "1.23 GB"},
        {1200000000, english, "1.2 GB"},
        {1234567890123, english, "1.23 TB"},
        {-1234567, english, "-1.2 MB"},
        {-1, english, "-1 byte"},
        {std::numeric_limits<qint64>::min(), english, "-9.22 EB"},
        {1234567, german, "1,2 MB"}, // the locale's separator
        {1234567890, german, "1,23 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Int64Ext::format2ByteCountString(c.count, c.locale), c.text) << c.count;
}

TEST(Int64ExtTest, UsesTheUsersLocaleByDefault) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(Int64Ext::format2ByteCountString(1234567), "1,2 MB");
    QLocale::setDefault(previous);
}

} // namespace
