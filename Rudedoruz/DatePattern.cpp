/*
 * Builds the text in one pass over the pattern, from left to right. A run of one letter becomes a
 * single field, quoted text is copied without its quotes, and other characters pass through.
 * Formatter holds the date twice: converted to the calendar's zone for the clock and day fields,
 * and as given for the calendar and time zone lookups.
 */
#include "Rudedoruz/DatePattern.h"

#include <cstdlib>

namespace rdz {

namespace {

// The width is a minimum and longer numbers are not cut: 7 in width 2 gives "07", 123 stays "123".
QString padded(qint64 number, int width) {
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// Just the two-letter form shortens the year: 2024 gives "24" for yy but "2024" for y and yyy.
QString yearText(int year, int count) {
    if (count == 2)
        return padded(std::abs(year) % 100, 2);
    return padded(year, count);
}

// The sign is taken first because the rest works on the magnitude: -12600 seconds are 210 minutes,
// giving "-03:30" or "-0330". Seconds short of a whole minute are dropped.
QString offsetText(int seconds, bool colon) {
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(seconds) / 60;
    return sign + padded(minutes / 60, 2) + (colon ? QStringLiteral(":") : QString()) +
           padded(minutes % 60, 2);
}

QLocale::FormatType nameFormat(int count) {
    return count == 4 ? QLocale::LongFormat : count >= 5 ? QLocale::NarrowFormat : QLocale::ShortFormat;
}

// Keeps a reference to the calendar, so a Formatter must not outlive the calendar it was given.
class Formatter {
public:
    Formatter(const QDateTime& date, const Calendar& calendar)
        : utc_(date)
        , here_(calendar.local(date))
        , calendar_(calendar)
        , locale_(calendar.locale()) {}

    QString field(QChar letter, int count) const;

private:
    QString zone(QChar letter, int count) const;

    QDateTime utc_, here_;
    const Calendar& calendar_;
    QLocale locale_;
};

// For an offset of 19800 seconds, Z gives "+0530", ZZZZ "GMT+05:30" and ZZZZZ "+05:30". Lower-case
// z gives the zone's name or abbreviation at that instant, so it can change with daylight saving.
QString Formatter::zone(QChar letter, int count) const {
    const int offset = here_.offsetFromUtc();
    if (letter == QLatin1Char('z'))
        return count == 4 ? calendar_.timeZone().displayName(utc_, QTimeZone::LongName, locale_)
                          : calendar_.timeZone().abbreviation(utc_);
    if (count == 4)
        return offset == 0 ? QStringLiteral("GMT") : QStringLiteral("GMT") + offsetText(offset, true);
    if (count == 5)
        return offset == 0 ? QStringLiteral("Z") : offsetText(offset, true);
    return offsetText(offset, false);
}

QString Formatter::field(QChar letter, int count) const {
    const QDate day = here_.date();
    const QTime time = here_.time();
    switch (letter.unicode()) {
    case 'y':
        return yearText(day.year(), count);
    case 'Y':
        // The year that owns the week, which can differ from y around New Year: under ISO weeks,
        // 30 December 2024 belongs to 2025.
        return yearText(calendar_.component(CalendarComponent::yearForWeekOfYear, utc_), count);
    case 'M':
    case 'L':
        if (count <= 2)
            return padded(day.month(), count);
        // Some languages inflect a month name inside a date, so L asks for the form that stands
        // alone.
        return letter == QLatin1Char('M') ? locale_.monthName(day.month(), nameFormat(count))
                                          : locale_.standaloneMonthName(day.month(), nameFormat(count));
    case 'd':
        return padded(day.day(), count);
    case 'D':
        return padded(day.dayOfYear(), count);
    case 'E':
        return locale_.dayName(day.dayOfWeek(), nameFormat(count));
    case 'a':
        return time.hour() < 12 ? locale_.amText() : locale_.pmText();
    case 'H':
        return padded(time.hour(), count);
    case 'h':
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        return padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
    case 'k':
        return padded(time.hour() == 0 ? 24 : time.hour(), count);
    case 'K':
        return padded(time.hour() % 12, count);
    case 'm':
        return padded(time.minute(), count);
    case 's':
        return padded(time.second(), count);
    case 'S':
        // Digits are cut, not rounded, and zeros fill up beyond milliseconds: 45 ms gives "0" for
        // S, "04" for SS and "0450" for SSSS.
        return (padded(time.msec(), 3) + QString(qMax(0, count - 3), QLatin1Char('0'))).left(count);
    case 'Z':
    case 'z':
        return zone(letter, count);
    default:
        return QString(count, letter);
    }
}

bool isPatternLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Reads quoted text starting after the opening quote at `i`; leaves `i` after the closing one.
QString quotedText(const QString& pattern, qsizetype& i) {
    QString text;
    while (++i < pattern.size()) {
        if (pattern[i] != QLatin1Char('\''))
            text += pattern[i];
        else if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\''))
            text += pattern[++i];
        else
            break;
    }
    // Without a closing quote the rest of the pattern is taken as text and `i` ends past the size,
    // which also ends the loop in formatDate.
    ++i;
    return text;
}

} // namespace

QString formatDate(const QDateTime& date, const QString& pattern, const Calendar& calendar) {
    const Formatter formatter(date, calendar);
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\'');
            // quotedText moves `i` itself, so the next line adds nothing in that case. At three
            // o'clock, "h 'o''clock'" gives "3 o'clock".
            out += doubled ? QString(QLatin1Char('\'')) : quotedText(pattern, i);
            i += doubled ? 2 : 0;
        } else if (isPatternLetter(c)) {
            qsizetype end = i;
            while (end < pattern.size() && pattern[end] == c)
                ++end;
            out += formatter.field(c, int(end - i));
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace rdz
