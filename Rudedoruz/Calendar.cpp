/*
 * Turns instants into calendar fields and wall-clock times back into instants, for one time zone
 * and one set of week rules. Reading a field first converts the instant to the calendar's zone,
 * then works on the local day and time. The start-of and adding methods change that local day and
 * go back through date(), the one place where clock changes are resolved. Week numbers rest on
 * where week 1 of a year starts. A calendar's fields are not changed by its methods; the shared
 * state is the optional fixed calendar, guarded by a mutex.
 */
#include "Rudedoruz/Calendar.h"

#include <algorithm>
#include <mutex>

namespace rdz {

namespace {

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Calendar>& fixedCalendar() {
    static std::optional<Calendar> calendar;
    return calendar;
}

// Qt counts Monday = 1 to Sunday = 7, while this calendar counts Sunday = 1 to Saturday = 7. So
// Sunday gives 7 % 7 + 1 = 1 and Monday gives 1 + 1 = 2.
int toCalendarWeekday(Qt::DayOfWeek day) {
    return int(day) % 7 + 1;
}

} // namespace

std::optional<int> DateComponents::value(CalendarComponent component) const {
    switch (component) {
    case CalendarComponent::era:
        return era;
    case CalendarComponent::year:
        return year;
    case CalendarComponent::month:
        return month;
    case CalendarComponent::day:
        return day;
    case CalendarComponent::hour:
        return hour;
    case CalendarComponent::minute:
        return minute;
    case CalendarComponent::second:
        return second;
    case CalendarComponent::nanosecond:
        return nanosecond;
    case CalendarComponent::weekday:
        return weekday;
    case CalendarComponent::weekdayOrdinal:
        return weekdayOrdinal;
    case CalendarComponent::quarter:
        return quarter;
    case CalendarComponent::weekOfMonth:
        return weekOfMonth;
    case CalendarComponent::weekOfYear:
        return weekOfYear;
    case CalendarComponent::yearForWeekOfYear:
        return yearForWeekOfYear;
    }
    return std::nullopt;
}

// The table is indexed by the enum's numeric value, so its order must match CalendarComponent
// exactly; a new component has to be added at the same position in both.
void DateComponents::setValue(CalendarComponent component, int value) {
    std::optional<int>* fields[] = {
        &era,        &year,    &month,          &day,     &hour,        &minute,     &second,
        &nanosecond, &weekday, &weekdayOrdinal, &quarter, &weekOfMonth, &weekOfYear, &yearForWeekOfYear};
    *fields[int(component)] = value;
}

// Bad input is corrected rather than rejected: an invalid zone becomes UTC, and both week settings
// are clamped to 1 through 7, which the modulo arithmetic on weekdays relies on.
Calendar::Calendar(const QTimeZone& timeZone, int firstWeekday, const QLocale& locale,
                   int minimumDaysInFirstWeek)
    : timeZone_(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , firstWeekday_(std::clamp(firstWeekday, 1, 7))
    , locale_(locale)
    , minimumDaysInFirstWeek_(std::clamp(minimumDaysInFirstWeek, 1, 7)) {}

Calendar Calendar::current() {
    {
        // The lock covers just the copy of the fixed calendar; the system settings are read after
        // it is released.
        std::lock_guard guard(currentMutex());
        if (fixedCalendar())
            return *fixedCalendar();
    }
    const QLocale locale = QLocale::system();
    const int first = toCalendarWeekday(locale.firstDayOfWeek());
    // Locales that start the week on Monday count weeks the ISO way.
    return Calendar(QTimeZone::systemTimeZone(), first, locale, first == 2 ? 4 : 1);
}

void Calendar::setCurrent(const std::optional<Calendar>& calendar) {
    std::lock_guard guard(currentMutex());
    fixedCalendar() = calendar;
}

// Example for New York: 02:30 on the spring change day is skipped. Neither offset, -5 h or -4 h,
// reads back, so -5 h is used, giving 07:30 UTC, shown as 03:30. In autumn 01:30 occurs twice, at
// 05:30 and 06:30 UTC; both read back and the earlier wins.
QDateTime Calendar::date(const QDate& day, const QTime& time) const {
    // Wall-clock milliseconds as if the zone were UTC; each offset the zone has around
    // that moment is tried, and the earliest instant that reads back as the wall time wins.
    const qint64 wall = QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
    // 36 hours is more than any zone's distance from UTC, so the two probes fall on either side of
    // the real instant.
    const qint64 aroundMs = 36LL * 3600 * 1000;
    const int before =
        timeZone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall - aroundMs, QTimeZone::utc()));
    const int after =
        timeZone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall + aroundMs, QTimeZone::utc()));
    std::optional<qint64> best;
    for (const int offset : {before, after}) {
        const qint64 instant = wall - qint64(offset) * 1000;
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc());
        if (timeZone_.offsetFromUtc(utc) == offset && (!best || instant < *best))
            best = instant;
    }
    // In a gap no offset fits: the offset from before the change moves the time past it.
    return QDateTime::fromMSecsSinceEpoch(best.value_or(wall - qint64(before) * 1000), timeZone_);
}

int Calendar::weekdayOf(const QDate& day) const {
    return toCalendarWeekday(Qt::DayOfWeek(day.dayOfWeek()));
}

// Adding 7 keeps the remainder from going negative: a Sunday (1) in a week starting on Monday (2)
// gives (1 - 2 + 7) % 7 = 6.
int Calendar::daysIntoWeek(const QDate& day) const {
    return (weekdayOf(day) - firstWeekday_ + 7) % 7;
}

// Takes the week holding 1 January if enough of its days lie in the year, else the next one. With
// Monday first and 4 days needed, 1 January 2021 is a Friday, leaving 3 days, so week 1 starts on
// 4 January.
QDate Calendar::firstWeekStart(int year) const {
    const QDate january1(year, 1, 1);
    const QDate weekStart = january1.addDays(-daysIntoWeek(january1));
    const int daysInYear = 7 - daysIntoWeek(january1);
    return daysInYear >= minimumDaysInFirstWeek_ ? weekStart : weekStart.addDays(7);
}

// Days near New Year can belong to the neighbouring year's weeks. Under the same rules 1 January
// 2021 comes before 4 January, so it counts from 30 December 2019, the start of 2020's week 1: 368
// days / 7 + 1 = week 53 of 2020.
std::pair<int, int> Calendar::weekOfYear(const QDate& day) const {
    int year = day.year();
    if (day < firstWeekStart(year))
        --year;
    else if (day >= firstWeekStart(year + 1))
        ++year;
    return {year, int(firstWeekStart(year).daysTo(day) / 7) + 1};
}

// Days before the month's first full-enough week are in week 0. When the opening week is too
// short, every number drops by one.
int Calendar::weekOfMonth(const QDate& day) const {
    const QDate first(day.year(), day.month(), 1);
    const int daysInFirstWeek = 7 - daysIntoWeek(first);
    const QDate weekOne = first.addDays(-daysIntoWeek(first));
    const int week = int(weekOne.daysTo(day) / 7) + 1;
    return daysInFirstWeek >= minimumDaysInFirstWeek_ ? week : week - 1;
}

DateComponents Calendar::components(const QList<CalendarComponent>& wanted, const QDateTime& date) const {
    DateComponents result;
    for (const CalendarComponent c : wanted)
        result.setValue(c, component(c, date));
    return result;
}

int Calendar::component(CalendarComponent component, const QDateTime& date) const {
    const QDateTime here = local(date);
    const QDate day = here.date();
    const QTime time = here.time();
    switch (component) {
    case CalendarComponent::era:
        // QDate has no year 0; years before the common era are negative and fall in era 0.
        return day.year() > 0 ? 1 : 0;
    case CalendarComponent::year:
        return day.year();
    case CalendarComponent::month:
        return day.month();
    case CalendarComponent::day:
        return day.day();
    case CalendarComponent::hour:
        return time.hour();
    case CalendarComponent::minute:
        return time.minute();
    case CalendarComponent::second:
        return time.second();
    case CalendarComponent::nanosecond:
        // QTime resolves milliseconds, so the result is a multiple of 1,000,000.
        return time.msec() * 1000000;
    case CalendarComponent::weekday:
        return weekdayOf(day);
    case CalendarComponent::weekdayOrdinal:
        // Counts which occurrence of its weekday the day is within the month: the 15th gives 14 /
        // 7 + 1 = 3, the third.
        return (day.day() - 1) / 7 + 1;
    case CalendarComponent::quarter:
        return (day.month() - 1) / 3 + 1;
    case CalendarComponent::weekOfMonth:
        return weekOfMonth(day);
    case CalendarComponent::weekOfYear:
        return weekOfYear(day).second;
    case CalendarComponent::yearForWeekOfYear:
        return weekOfYear(day).first;
    }
    return 0;
}

// Where a clock change skips midnight, date() moves the result to the first valid time after it,
// such as 01:00.
QDateTime Calendar::startOfDay(const QDateTime& date) const {
    return this->date(local(date).date());
}

QDateTime Calendar::startOfWeek(const QDateTime& date) const {
    const QDate day = local(date).date();
    // The week's first day may lie in the previous month or year.
    return this->date(day.addDays(-daysIntoWeek(day)));
}

QDateTime Calendar::startOfMonth(const QDateTime& date) const {
    const QDate day = local(date).date();
    return this->date(QDate(day.year(), day.month(), 1));
}

QDateTime Calendar::startOfYear(const QDateTime& date) const {
    return this->date(QDate(local(date).date().year(), 1, 1));
}

// Moves by calendar days, not by 24-hour steps, so the elapsed time can be 23 or 25 hours across a
// clock change.
QDateTime Calendar::addingDays(const QDateTime& date, int days) const {
    const QDateTime here = local(date);
    return this->date(here.date().addDays(days), here.time());
}

QDateTime Calendar::addingMonths(const QDateTime& date, int months) const {
    const QDateTime here = local(date);
    return this->date(here.date().addMonths(months), here.time());
}

QDateTime Calendar::addingYears(const QDateTime& date, int years) const {
    const QDateTime here = local(date);
    // 29 February lands on 28 February when the target year is not a leap year.
    return this->date(here.date().addYears(years), here.time());
}

} // namespace rdz
