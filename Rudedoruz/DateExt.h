#pragma once

#include "Rudedoruz/Calendar.h"

#include <QDateTime>
#include <QString>

namespace rdz {

// Calendar helpers for a date (an instant), in the user's current calendar unless one
// is given. Starts of periods are midnight of their first day in the calendar's zone.
struct DateExt {
    // Milliseconds since 1970 as a decimal integer.
    static QString milliStamp(const QDateTime& date);
    // Seconds since 1970.
    static double timeStamp(const QDateTime& date);

    static QDateTime today(const QDateTime& date);
    static QDateTime yesterday(const QDateTime& date);

    static DateComponents get(const QDateTime& date, const QList<CalendarComponent>& components,
                              const Calendar& calendar = Calendar::current());
    static int get(const QDateTime& date, CalendarComponent component,
                   const Calendar& calendar = Calendar::current());

    static QDateTime addDay(const QDateTime& date, int day);
    static QDateTime addMonth(const QDateTime& date, int month);
    static QDateTime addYear(const QDateTime& date, int year);

    // The first and last day of the week before the date's week.
    static QDateTime lastWeekStartDay(const QDateTime& date);
    static QDateTime lastWeekEndDay(const QDateTime& date);
    // The first day of the month before; and the first day of the date's own month.
    static QDateTime lastMonthStartDay(const QDateTime& date);
    static QDateTime lastMonthEndDay(const QDateTime& date);
    static QDateTime thisYear(const QDateTime& date);

    // The date in a pattern (see formatDate); "-" when that gives nothing.
    static QString toString(const QDateTime& date, const QString& dateFormat);
};

} // namespace rdz
