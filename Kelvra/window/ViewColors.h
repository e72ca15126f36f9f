#pragma once

#include <QColor>

class QWidget;

// Text colours of labels, set through their own palette so that a later change of the
// application's palette does not undo them.
namespace viewcolors {

void setTextColor(QWidget* label, const QColor& color);

} // namespace viewcolors
