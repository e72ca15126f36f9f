#include "Kelvra/window/ViewColors.h"

#include <QPalette>
#include <QWidget>

namespace viewcolors {

void setTextColor(QWidget* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

} // namespace viewcolors
