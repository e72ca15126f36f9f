/*
 * Checks date arithmetic, calendar components, date formatting and stamps, and string helpers for
 * trimming, matching, localizing and measuring. The fixture replaces the process-wide current
 * calendar, because the DateExt calls made under it are given none; the component test passes its
 * calendars instead. Results of the date arithmetic are compared as text with the zone
 * abbreviation, so a wrong offset shows even when the clock time looks right.
 */
#include "Rudedoruz/DateExt.h"
#include "Rudedoruz/StringExt.h"

#include <QFont>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace rdz;

namespace {

// An unknown id gives an invalid QTimeZone and no error, so these tests rely on the zone data
// being installed.
QTimeZone zone(const char* id) {
    return QTimeZone(QByteArray(id));
}

// Wall-clock time in `id`, read "yyyy-MM-dd HH:mm[:ss.zzz]".
QDateTime at(const char* text, const char* id = "Europe/Berlin") {
    const QString s = QString::fromLatin1(text);
    // "yyyy-MM-dd HH:mm" is 16 characters long. Anything longer is read with seconds and
    // milliseconds, so a text that stops at the seconds would not parse.
    QDateTime local =
        QDateTime::fromString(s, s.size() > 16 ? "yyyy-MM-dd HH:mm:ss.zzz" : "yyyy-MM-dd HH:mm");
    // Only the date and the clock time of the parsed value are used; the calendar places them in
    // the zone `id`.
    return Calendar(zone(id), 2, QLocale::c()).date(local.date(), local.time());
}

// The t prints the zone abbreviation, which tells CET from CEST and so one offset from the other.
QString shown(const QDateTime& date, const char* id = "Europe/Berlin") {
    return date.toTimeZone(zone(id)).toString(QStringLiteral("yyyy-MM-dd HH:mm t"));
}

// Fixes the user's calendar for one test: Berlin, weeks from Monday, ISO week rules.
class FixedCalendar : public ::testing::Test {
protected:
    void SetUp() override { use(2, 4); }
    // The current calendar is global; clearing it keeps Berlin from leaking into tests that do not
    // use this fixture.
    void TearDown() override { Calendar::setCurrent(std::nullopt); }
    // Weekdays count from 1 for Sunday, so 2 is Monday and 7 is Saturday. minimumDays is the
    // number of days a week needs in the new year to be its first week.
    static void use(int firstWeekday, int minimumDays, const char* id = "Europe/Berlin",
                    QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        Calendar::setCurrent(Calendar(zone(id), firstWeekday, locale, minimumDays));
    }
};

} // namespace

TEST_F(FixedCalendar, StartOfDayAndYesterday) {
    const struct {
        const char* zone;
        const char* date;
        const char* today;
        const char* yesterday;
    } cases[] = {
        {"Europe/Berlin", "2024-03-10 15:30", "2024-03-10 00:00 CET", "2024-03-09 00:00 CET"},
        // The day after the clocks went forward: yesterday was 23 hours long.
        {"Europe/Berlin", "2024-04-01 10:00", "2024-04-01 00:00 CEST", "2024-03-31 00:00 CET"},
        // Midnight does not exist on this day: the day starts at 01:00, and a day before
        // that is 01:00 too.
        {"America/Santiago", "2024-09-08 12:00", "2024-09-08 01:00 -03", "2024-09-07 01:00 -04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // today() and yesterday() read the current calendar, so the row's zone has to be in place
        // before they are called.
        use(2, 4, c.zone);
        EXPECT_EQ(shown(DateExt::today(at(c.date, c.zone)), c.zone), QString::fromLatin1(c.today));
        // Yesterday is a calendar step, not 24 hours back. From 2024-04-01 00:00 CEST, 24 hours
        // back would be 2024-03-30 23:00 CET, a whole day too early.
        EXPECT_EQ(shown(DateExt::yesterday(at(c.date, c.zone)), c.zone), QString::fromLatin1(c.yesterday));
    }
}

TEST_F(FixedCalendar, OffsetsClampToTheMonthAndKeepTheWallClock) {
    // A day the target month lacks becomes its last day: 31 January plus one month is 29 February
    // in 2024 but 28 February in 2023. Day steps keep the clock time, so 30 March 12:00 CET plus
    // one day is 12:00 CEST, only 23 hours later.
    const struct {
        const char* date;
        int days, months, years;
        const char* result;
    } cases[] = {
        {"2024-01-31 12:00", 0, 1, 0, "2024-02-29 12:00 CET"},
        {"2023-01-31 12:00", 0, 1, 0, "2023-02-28 12:00 CET"},
        {"2024-03-31 12:00", 0, -1, 0, "2024-02-29 12:00 CET"},
        {"2024-12-15 08:00", 0, 1, 0, "2025-01-15 08:00 CET"},
        {"2024-02-29 09:00", 0, 0, 1, "2025-02-28 09:00 CET"},
        {"2024-02-29 09:00", 0, 0, -4, "2020-02-29 09:00 CET"},
        {"2024-03-30 12:00", 1, 0, 0, "2024-03-31 12:00 CEST"},
        {"2024-03-05 12:00", -10, 0, 0, "2024-02-24 12:00 CET"},
        // 02:30 does not exist on 31 March: the clock change pushes it forward.
        {"2024-03-30 02:30", 1, 0, 0, "2024-03-31 03:30 CEST"},
        // 02:30 happens twice on 27 October: the first one counts.
        {"2024-10-26 02:30", 1, 0, 0, "2024-10-27 02:30 CEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.date << " " << c.days << "d " << c.months << "m " << c.years << "y");
        QDateTime result = at(c.date);
        // A zero offset skips its call, so a row tests just the function it names. No row sets two
        // offsets, so the order of the three steps does not affect the results.
        if (c.days)
            result = DateExt::addDay(result, c.days);
        if (c.months)
            result = DateExt::addMonth(result, c.months);
        if (c.years)
            result = DateExt::addYear(result, c.years);
        EXPECT_EQ(shown(result), QString::fromLatin1(c.result));
    }
}

TEST_F(FixedCalendar, PreviousWeekFollowsTheFirstWeekday) {
    // 13 March 2024 is a Wednesday. Weeks from Monday put it in the week of 11 March, so the
    // previous one is 4 to 10 March; weeks from Sunday give 3 to 9 March. The end is the start of
    // the week's last day, not of the week after.
    const struct {
        int firstWeekday;
        const char* date;
        const char* start;
        const char* end;
    } cases[] = {
        {2, "2024-03-13 18:00", "2024-03-04 00:00 CET", "2024-03-10 00:00 CET"},
        {1, "2024-03-13 18:00", "2024-03-03 00:00 CET", "2024-03-09 00:00 CET"},
        {2, "2024-03-10 18:00", "2024-02-26 00:00 CET", "2024-03-03 00:00 CET"},
        {1, "2024-03-10 18:00", "2024-03-03 00:00 CET", "2024-03-09 00:00 CET"},
        {7, "2024-01-03 09:00", "2023-12-23 00:00 CET", "2023-12-29 00:00 CET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.date << " first weekday " << c.firstWeekday);
        // The minimum of 1 differs from the fixture's 4, but the expected dates follow from the
        // first weekday alone.
        use(c.firstWeekday, 1);
        // 10 March 2024 is a Sunday: the last day of a Monday week but the first of a Sunday week.
        // The same date therefore gives 26 February in one row and 3 March in the other.
        EXPECT_EQ(shown(DateExt::lastWeekStartDay(at(c.date))), QString::fromLatin1(c.start));
        EXPECT_EQ(shown(DateExt::lastWeekEndDay(at(c.date))), QString::fromLatin1(c.end));
    }
}

TEST_F(FixedCalendar, MonthAndYearStarts) {
    // Here the end is the first moment of the following month, unlike the week's end above: for 15
    // March the last month runs from 1 February to 1 March.
    const struct {
        const char* date;
        const char* lastMonthStart;
        const char* lastMonthEnd;
        const char* thisYear;
    } cases[] = {
        {"2024-03-15 10:00", "2024-02-01 00:00 CET", "2024-03-01 00:00 CET", "2024-01-01 00:00 CET"},
        {"2024-01-20 10:00", "2023-12-01 00:00 CET", "2024-01-01 00:00 CET", "2024-01-01 00:00 CET"},
        {"2024-07-01 00:30", "2024-06-01 00:00 CEST", "2024-07-01 00:00 CEST", "2024-01-01 00:00 CET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // 2024-07-01 00:30 in Berlin is still 22:30 on 30 June in UTC, so that row fails if the
        // month is read in UTC.
        EXPECT_EQ(shown(DateExt::lastMonthStartDay(at(c.date))), QString::fromLatin1(c.lastMonthStart));
        EXPECT_EQ(shown(DateExt::lastMonthEndDay(at(c.date))), QString::fromLatin1(c.lastMonthEnd));
        // The offset belongs to the resulting day, so even the July date gives 1 January in CET.
        EXPECT_EQ(shown(DateExt::thisYear(at(c.date))), QString::fromLatin1(c.thisYear));
    }
}

TEST(DateExt, ComponentsFollowTheGivenCalendar) {
    // 1 January 2021 was a Friday: week 53 of 2020 the ISO way, week 1 of 2021 when weeks
    // start on Sunday and one day makes a first week.
    const Calendar iso(zone("Europe/Berlin"), 2, QLocale::c(), 4);
    const Calendar us(zone("America/New_York"), 1, QLocale::c(), 1);
    const QDateTime date = at("2021-01-01 03:00"); // still 31 December in New York
    const DateComponents isoParts =
        DateExt::get(date,
                     {CalendarComponent::year, CalendarComponent::day, CalendarComponent::weekOfYear,
                      CalendarComponent::yearForWeekOfYear, CalendarComponent::weekday},
                     iso);
    EXPECT_EQ(isoParts.year, 2021);
    EXPECT_EQ(isoParts.day, 1);
    // The Monday week from 28 December to 3 January has only three days in 2021, fewer than the
    // four required, so it still counts as week 53 of 2020.
    EXPECT_EQ(isoParts.weekOfYear, 53);
    EXPECT_EQ(isoParts.yearForWeekOfYear, 2020);
    EXPECT_EQ(isoParts.weekday, 6);
    // A component that was not asked for stays empty.
    EXPECT_EQ(isoParts.month, std::nullopt);
    // In New York it is Thursday, 31 December 2020, 21:00. The Sunday week from 27 December holds
    // 1 January, and one day is enough, so the week is number 1 of 2021 while the plain year is
    // still 2020.
    EXPECT_EQ(DateExt::get(date, CalendarComponent::year, us), 2020);
    EXPECT_EQ(DateExt::get(date, CalendarComponent::weekOfYear, us), 1);
    EXPECT_EQ(DateExt::get(date, CalendarComponent::yearForWeekOfYear, us), 2021);
    EXPECT_EQ(DateExt::get(date, CalendarComponent::weekday, us), 5);
}

TEST(DateExt, StampsInMillisecondsAndSeconds) {
    // Times before 1970 keep their sign in both forms. The stamp is whole milliseconds as text,
    // while the seconds keep the fraction: 1250 ms is "1250" and 1.25.
    const struct {
        qint64 ms;
        const char* stamp;
        double seconds;
    } cases[] = {{1250, "1250", 1.25},
                 {0, "0", 0},
                 {-1500, "-1500", -1.5},
                 {1710081000123, "1710081000123", 1710081000.123}};
    for (const auto& c : cases) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(c.ms, QTimeZone::utc());
        EXPECT_EQ(DateExt::milliStamp(date), QString::fromLatin1(c.stamp));
        EXPECT_DOUBLE_EQ(DateExt::timeStamp(date), c.seconds);
    }
}

TEST_F(FixedCalendar, FormatsWithDatePatternLetters) {
    const QDateTime evening = at("2024-03-05 19:08:09.123");
    // The number of letters picks the form: M is 3, MM is 03, MMM is Mar and MMMM is March. S
    // letters are digits of the second's fraction, so 123 ms gives 1, 12, 123 and, padded, 1230.
    // Text in single quotes is literal, and two quotes in a row give one, inside quoted text or
    // outside. An empty pattern gives "-".
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2024-03-05 19:08:09"},
        {"y yy yyyy", "2024 24 2024"},
        {"M MM MMM MMMM", "3 03 Mar March"},
        {"d dd E EEE EEEE", "5 05 Tue Tue Tuesday"},
        {"h hh a H:m:s", "7 07 PM 19:8:9"},
        {"S SS SSS SSSS", "1 12 123 1230"},
        {"'Date:' yyyy", "Date: 2024"},
        {"'o''clock' h", "o'clock 7"},
        {"h''mm", "7'08"},
        {"Z ZZZZZ", "+0100 +01:00"},
        {"", "-"},
        {"''", "'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateExt::toString(evening, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text))
            << c.pattern;

    // The hour after midnight is 12 on the twelve-hour clock but 00 with HH.
    EXPECT_EQ(DateExt::toString(at("2024-03-05 00:05"), QStringLiteral("h:mm a, HH")),
              QStringLiteral("12:05 AM, 00"));
    // Both zone and language come from the current calendar: 19:08 in Berlin is 18:08 in UTC, the
    // month name is German, and ZZZZZ writes a zero offset as Z.
    use(2, 4, "UTC", QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DateExt::toString(evening, QStringLiteral("d. MMMM yyyy HH:mm ZZZZZ")),
              QStringLiteral("5. März 2024 18:08 Z"));
}

TEST(StringExt, LtrimComparesWholeCharacters) {
    // Trimming stops at the first character outside the set, so "xxaxb" loses two x and keeps the
    // third. Characters count as the reader sees them: a thumb with a skin tone is not the plain
    // thumb in the set, and cutting only its first part would leave a stray modifier.
    const struct {
        QString text;
        QSet<QString> set;
        QString result;
    } cases[] = {
        {QStringLiteral("  abc"), {QStringLiteral(" ")}, QStringLiteral("abc")},
        {QStringLiteral("   "), {QStringLiteral(" ")}, QString()},
        {QString(), {QStringLiteral(" ")}, QString()},
        {QStringLiteral("xxaxb"), {QStringLiteral("x")}, QStringLiteral("axb")},
        {QStringLiteral("\t x"), {QStringLiteral(" "), QStringLiteral("\t")}, QStringLiteral("x")},
        // The accent belongs to the e: the letter is not in the set.
        {QStringLiteral("e\u0301e"), {QStringLiteral("e")}, QStringLiteral("e\u0301e")},
        // A precomposed letter matches its decomposed spelling.
        {QStringLiteral("\u00e9\u00e9x"), {QStringLiteral("e\u0301")}, QStringLiteral("x")},
        {QStringLiteral("👍🏽👍🏽ok"), {QStringLiteral("👍🏽")}, QStringLiteral("ok")},
        {QStringLiteral("👍🏽ok"), {QStringLiteral("👍")}, QStringLiteral("👍🏽ok")},
    };
    // QString compares null and empty as equal, so a text trimmed away completely may come back as
    // either.
    for (const auto& c : cases)
        EXPECT_EQ(StringExt::ltrim(c.text, c.set), c.result) << c.text.toStdString();
}

TEST(StringExt, RegularExpressionMatches) {
    // No value means no match, while an empty string is a match of length zero, as the empty
    // pattern gives on "abc". A pattern that does not compile, such as "(", counts as no match.
    const struct {
        QString text, pattern;
        std::optional<QString> match;
    } cases[] = {
        {QStringLiteral("a12b345"), QStringLiteral("[0-9]+"), QStringLiteral("12")},
        {QStringLiteral("abc"), QStringLiteral("("), std::nullopt},
        {QStringLiteral("abc"), QStringLiteral("x"), std::nullopt},
        {QStringLiteral("abc"), QString(), QString()},
        // Emoji and combined characters before the match do not end the search early.
        {QStringLiteral("😀e\u0301😀 tail9"), QStringLiteral("[0-9]$"), QStringLiteral("9")},
        {QStringLiteral("👨‍👩‍👧 end"), QStringLiteral("e.d"), QStringLiteral("end")},
    };
    for (const auto& c : cases) {
        // The text with two smileys has 12 UTF-16 units but only 9 visible characters. A search
        // range counted in visible characters would end before the final 9.
        EXPECT_EQ(StringExt::matchedSubString(c.text, c.pattern), c.match) << c.pattern.toStdString();
        // The yes-or-no form has to agree with the other one, also for the zero-length match and
        // the broken pattern.
        EXPECT_EQ(StringExt::matchSubString(c.text, c.pattern), c.match.has_value())
            << c.pattern.toStdString();
    }
}

TEST(StringExt, LocalizedFallsBackToTheValueThenTheKey) {
    // A key given alone comes back as it is. In the second call key and value differ, which shows
    // that the value goes before the key.
    EXPECT_EQ(StringExt::localized(QStringLiteral("Open")), QStringLiteral("Open"));
    EXPECT_EQ(
        StringExt::localized(QStringLiteral("key.open"), QStringLiteral("Menu"), QStringLiteral("Open")),
        QStringLiteral("Open"));
}

TEST(StringExt, SizeIsOneLineInTheFont) {
    QFont font;
    // Pixel sizes keep the comparison independent of the screen's resolution.
    font.setPixelSize(20);
    const QSizeF one = StringExt::size(QStringLiteral("abc"), font);
    const QSizeF longer = StringExt::size(QStringLiteral("abcabc"), font);
    // A line break must not add a second line: the height stays that of one line in the font.
    const QSizeF broken = StringExt::size(QStringLiteral("abc\nabc"), font);
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(longer.width(), one.width());
    EXPECT_DOUBLE_EQ(one.height(), QFontMetricsF(font).height());
    EXPECT_DOUBLE_EQ(broken.height(), one.height());
    font.setPixelSize(40);
    EXPECT_GT(StringExt::size(QStringLiteral("abc"), font).height(), one.height());
}
