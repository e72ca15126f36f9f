/*
 * Converts between hexadecimal text, 0-255 components and QColor. Text is scanned into one 64-bit
 * number whose low three bytes go through initRed; random builds its colour there too, so both
 * share its scaling and its alpha clamp. toRGBAString goes the other way, and userAccentColor
 * takes the highlight colour of the application's palette.
 */
#include "Rudedoruz/NSColorExt.h"

#include <QApplication>
#include <QPalette>
#include <QRandomGenerator>
#include <algorithm>
#include <limits>

namespace rdz {
namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The scanner's reading: an overflowing number saturates rather than wrapping.
quint64 scanHexNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    // The prefix is skipped only when a digit follows it: "0x1F" reads as 1F, while "0x" or "0xg"
    // stops at the x and gives 0.
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    quint64 value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        // Above 2^60 - 1 the shift by four would push out the top bits. The saturated value has
        // every bit set, so 17 significant digits read as white.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(hexDigit(text[i]));
    }
    return value;
}

double clampedAlpha(double alpha) {
    return std::clamp(alpha, 0.0, 1.0);
}

} // namespace

QColor NSColorExt::initHex(const QString& hex, double alpha) {
    // Higher bits are dropped and short text is not expanded: "11223344" gives 0x22, 0x33, 0x44,
    // and "fff" gives 0, 15, 255.
    const quint64 value = scanHexNumber(hex);
    return initRed(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), alpha);
}

QColor NSColorExt::initRed(int red, int green, int blue, double alpha) {
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0),
                            float(clampedAlpha(alpha)));
}

QColor NSColorExt::random() {
    auto* generator = QRandomGenerator::global();
    return initRed(generator->bounded(256), generator->bounded(256), generator->bounded(256));
}

QColor NSColorExt::userAccentColor() {
    return QApplication::palette().color(QPalette::Highlight);
}

QPair<QString, double> NSColorExt::toRGBAString(const QColor& colour, bool uppercased) {
    if (!colour.isValid())
        return {QStringLiteral("000000"), 0.0};
    const QColor rgb = colour.toRgb();
    // Components are stored in 16 bits, so c/255 reads back a hair under or over: the
    // nudge keeps 0x7f from truncating to 0x7e without moving 127.5 up to 128.
    auto component = [](float value) {
        return QStringLiteral("%1").arg(int(value * 255.0 + 1e-4), 2, 16, QChar(u'0'));
    };
    QString text = component(rgb.redF()) + component(rgb.greenF()) + component(rgb.blueF());
    return {uppercased ? text.toUpper() : text, rgb.alphaF()};
}

} // namespace rdz
