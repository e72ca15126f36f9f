#include "Rudedoruz/Int64Ext.h"

#include <QCoreApplication>
#include <cmath>

namespace rdz {
namespace {

struct Unit {
    const char* name;
    int decimals;
};

constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

QString tr(const char* text) {
    return QCoreApplication::translate("rdz::Int64Ext", text);
}

// The number with at most `decimals` digits after the separator, trailing zeros dropped.
QString shortNumber(double value, int decimals, const QLocale& locale) {
    QString text = locale.toString(value, 'f', decimals);
    if (decimals == 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero))
        text.chop(zero.size());
    if (text.endsWith(locale.decimalPoint()))
        text.chop(locale.decimalPoint().size());
    return text;
}

// The unit whose rounded value stays under 1000: 999,999 bytes is "1 MB", not "1,000 KB".
QString inUnits(double bytes, const QLocale& locale) {
    double scaled = bytes / 1000.0;
    const int last = int(std::size(units)) - 1;
    int unit = 0;
    while (unit < last) {
        const double factor = std::pow(10.0, units[unit].decimals);
        if (std::round(scaled * factor) / factor < 1000.0)
            break;
        scaled /= 1000.0;
        ++unit;
    }
    return shortNumber(scaled, units[unit].decimals, locale) + u' ' + tr(units[unit].name);
}

} // namespace

QString Int64Ext::format2ByteCountString(qint64 count, const QLocale& locale) {
    if (count == 0)
        return tr("Zero KB");
    // The magnitude as a double: the most negative count has no positive twin.
    const double magnitude = std::fabs(double(count));
    const QString sign = count < 0 ? locale.negativeSign() : QString();
    if (magnitude < 1000.0)
        return sign + locale.toString(qint64(magnitude)) + u' ' +
               (magnitude == 1.0 ? tr("byte") : tr("bytes"));
    return sign + inUnits(magnitude, locale);
}

} // namespace rdz
