#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTimeZone>
#include <optional>

namespace rdz {

enum class CalendarComponent {
    era,
    year,
    month,
    day,
    hour,
    minute,
    second,
    nanosecond,
    weekday,
    weekdayOrdinal,
    quarter,
    weekOfMonth,
    weekOfYear,
    yearForWeekOfYear
};

// Some components of one date; the ones not asked for stay empty.
struct DateComponents {
    std::optional<int> era, year, month, day, hour, minute, second, nanosecond, weekday, weekdayOrdinal,
        quarter, weekOfMonth, weekOfYear, yearForWeekOfYear;

    std::optional<int> value(CalendarComponent component) const;
    void setValue(CalendarComponent component, int value);
};

// The Gregorian calendar as one user sees it: a time zone, the first day of the week
// (1 = Sunday ... 7 = Saturday), the days the first week of a year needs, and a locale
// for names. Dates are instants (QDateTime); the calendar says which day and hour they are.
class Calendar {
public:
    Calendar(const QTimeZone& timeZone, int firstWeekday, const QLocale& locale,
             int minimumDaysInFirstWeek = 1);

    // The user's calendar: the system's time zone and locale, unless fixed by setCurrent.
    static Calendar current();
    // Fixes what current() gives (tests do); none gives the user's back.
    static void setCurrent(const std::optional<Calendar>& calendar);

    QTimeZone timeZone() const { return timeZone_; }
    int firstWeekday() const { return firstWeekday_; }
    int minimumDaysInFirstWeek() const { return minimumDaysInFirstWeek_; }
    QLocale locale() const { return locale_; }

    DateComponents components(const QList<CalendarComponent>& wanted, const QDateTime& date) const;
    int component(CalendarComponent component, const QDateTime& date) const;

    // The instant of a wall-clock time in this calendar. A time that a clock change skips
    // is pushed forward by the change; a time that occurs twice is taken the first time.
    QDateTime date(const QDate& day, const QTime& time = QTime(0, 0)) const;

    QDateTime startOfDay(const QDateTime& date) const;
    QDateTime startOfWeek(const QDateTime& date) const;
    QDateTime startOfMonth(const QDateTime& date) const;
    QDateTime startOfYear(const QDateTime& date) const;

    // Wall-clock additions: the time of day stays, a day past a month's end becomes its
    // last day (31 January plus one month is the end of February).
    QDateTime addingDays(const QDateTime& date, int days) const;
    QDateTime addingMonths(const QDateTime& date, int months) const;
    QDateTime addingYears(const QDateTime& date, int years) const;

    QDateTime local(const QDateTime& date) const { return date.toTimeZone(timeZone_); }

private:
    int weekdayOf(const QDate& day) const;                  // 1 = Sunday
    int daysIntoWeek(const QDate& day) const;               // 0 on the first day of the week
    QDate firstWeekStart(int year) const;                   // the first day of week 1 of `year`
    std::pair<int, int> weekOfYear(const QDate& day) const; // (year for week, week)
    int weekOfMonth(const QDate& day) const;

    QTimeZone timeZone_;
    int firstWeekday_;
    QLocale locale_;
    int minimumDaysInFirstWeek_;
};

} // namespace rdz
