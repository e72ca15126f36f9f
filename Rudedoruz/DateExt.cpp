/*
 * Derives stamps, period starts, shifted dates and texts from one instant. The stamps come
 * straight from the epoch milliseconds, while the rest is left to a Calendar: the current one, or
 * the caller's in get(). Functions that need two calendar steps first go to the start of the
 * period and then shift, using one Calendar object for both.
 */
#include "Rudedoruz/DateExt.h"

#include "Rudedoruz/DatePattern.h"

namespace rdz {

QString DateExt::milliStamp(const QDateTime& date) {
    return QString::number(date.toMSecsSinceEpoch());
}

// Dividing as double keeps the milliseconds as a fraction: 1500 ms gives 1.5.
double DateExt::timeStamp(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime DateExt::today(const QDateTime& date) {
    return Calendar::current().startOfDay(date);
}

QDateTime DateExt::yesterday(const QDateTime& date) {
    const Calendar calendar = Calendar::current();
    return calendar.addingDays(calendar.startOfDay(date), -1);
}

DateComponents DateExt::get(const QDateTime& date, const QList<CalendarComponent>& components,
                            const Calendar& calendar) {
    return calendar.components(components, date);
}

int DateExt::get(const QDateTime& date, CalendarComponent component, const Calendar& calendar) {
    return calendar.component(component, date);
}

QDateTime DateExt::addDay(const QDateTime& date, int day) {
    return Calendar::current().addingDays(date, day);
}

QDateTime DateExt::addMonth(const QDateTime& date, int month) {
    return Calendar::current().addingMonths(date, month);
}

QDateTime DateExt::addYear(const QDateTime& date, int year) {
    return Calendar::current().addingYears(date, year);
}

// With weeks that start on Monday, Wednesday 15 May goes to Monday 13 May and then back to Monday
// 6 May.
QDateTime DateExt::lastWeekStartDay(const QDateTime& date) {
    const Calendar calendar = Calendar::current();
    return calendar.addingDays(calendar.startOfWeek(date), -7);
}

// This is the start of that last day, not its final moment: Wednesday 15 May gives Sunday 12 May
// when weeks start on Monday.
QDateTime DateExt::lastWeekEndDay(const QDateTime& date) {
    const Calendar calendar = Calendar::current();
    return calendar.addingDays(calendar.startOfWeek(date), -1);
}

// Going to the first of the month before stepping back avoids days the shorter month lacks: 31
// March becomes 1 March, then 1 February.
QDateTime DateExt::lastMonthStartDay(const QDateTime& date) {
    const Calendar calendar = Calendar::current();
    return calendar.addingMonths(calendar.startOfMonth(date), -1);
}

QDateTime DateExt::lastMonthEndDay(const QDateTime& date) {
    return Calendar::current().startOfMonth(date);
}

QDateTime DateExt::thisYear(const QDateTime& date) {
    return Calendar::current().startOfYear(date);
}

QString DateExt::toString(const QDateTime& date, const QString& dateFormat) {
    const QString text = formatDate(date, dateFormat, Calendar::current());
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace rdz
