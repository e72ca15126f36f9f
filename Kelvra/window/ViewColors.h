#pragma once

#include <QColor>

class QWidget;

// Text colours of labels, set through their own palette so that a later change of the
// application's palette does not undo them.
namespace viewcolors {

void setTextColor(QWidget* label, const QColor& color);

// The thin line along a bar's edge: a faint darkening in the light, a faint lightening in
// the dark, where a darker line would vanish.
QColor dividerColor(bool dark);

} // namespace viewcolors
