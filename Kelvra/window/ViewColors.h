#pragma once

#include <QColor>

class QWidget;

// Colours of plain child widgets, set through their own palette so that a later change
// of the application's palette does not undo them.
namespace viewcolors {

void setTextColor(QWidget* label, const QColor& color);
// Fills the widget's whole area with `color`; a translucent colour blends with whatever
// the parent painted below.
void setBackground(QWidget* view, const QColor& color);

} // namespace viewcolors
