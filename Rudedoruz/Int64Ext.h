#pragma once

#include <QLocale>
#include <QString>

namespace rdz {

struct Int64Ext {
    // A byte count as the file manager writes it: decimal units (1 KB = 1000 bytes),
    // no decimals for KB, one for MB, two from GB up, trailing zeros dropped, the
    // number in the locale's digits ("1.2 MB", "1 KB", "999 bytes", "Zero KB").
    static QString format2ByteCountString(qint64 count, const QLocale& locale = QLocale());
};

} // namespace rdz
