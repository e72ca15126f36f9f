/*
 * Gives labels their text colour and bars their divider shade.
 */
#include "Kelvra/window/ViewColors.h"

#include <QPalette>
#include <QWidget>

namespace viewcolors {

// Sets both roles, so the colour holds whichever of them the widget draws its text with.
void setTextColor(QWidget* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QColor dividerColor(bool dark) {
    // The alphas round to 26 and 13 out of 255.
    return dark ? QColor(255, 255, 255, qRound(0.1 * 255)) : QColor(0, 0, 0, qRound(0.05 * 255));
}

} // namespace viewcolors
