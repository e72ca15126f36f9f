#pragma once

#include "Rudedoruz/Calendar.h"

#include <QDateTime>
#include <QString>

namespace rdz {

// Formats `date` in the calendar's time zone and locale with a pattern in the common
// date-pattern letters: y yy yyyy, M MM MMM MMMM MMMMM, L..., d dd, D, E EEE EEEE EEEEE,
// a, H HH, h hh, k, K, m mm, s ss, S..., Z ZZZZ ZZZZZ, z zzzz, and 'quoted text' ('' is
// one quote). Other letters are copied as they stand.
QString formatDate(const QDateTime& date, const QString& pattern, const Calendar& calendar);

} // namespace rdz
