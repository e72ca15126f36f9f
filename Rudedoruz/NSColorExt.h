#pragma once

#include <QColor>
#include <QPair>
#include <QString>

namespace rdz {

// Colours as the system writes them: hexadecimal text, 0-255 components.
struct NSColorExt {
    // Reads a hexadecimal number the way a text scanner does: leading blanks and an
    // optional "0x" are skipped, reading stops at the first non-digit, and the low 24
    // bits give red, green and blue. Text without leading digits gives black.
    static QColor initHex(const QString& hex, double alpha = 1.0);
    static QColor initRed(int red, int green, int blue, double alpha = 1.0);
    static QColor random();
    static QColor userAccentColor();
    // Six hexadecimal digits (each component times 255, truncated) and the alpha.
    static QPair<QString, double> toRGBAString(const QColor& colour, bool uppercased);
};

} // namespace rdz
