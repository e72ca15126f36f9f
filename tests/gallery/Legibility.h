#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// What a user can tell from a photographed window: whether text stands out from what is
// behind it, and whether any part is cut off.
namespace legibility {

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// Contrast between the commonest colour inside `area` of `image` (the background) and
// the pixel that differs most from it (the core of the text's strokes). 1 when the area
// is a single colour.
double textContrast(const QImage& image, const QRect& area);

// The enabled, visible labels and text buttons of `window` whose text contrasts less
// than `minimum` with what is painted behind it, one line each.
QStringList faintTexts(QWidget* window, const QImage& photo, double minimum);

// The window and its visible children that fill a quarter of it or more whose commonest
// colour contrasts more than `maximum` with the look's window colour: a light sheet in a
// dark look, or a dark one in a light look, one line each.
QStringList offLookBackgrounds(QWidget* window, const QImage& photo, const QColor& lookWindow,
                               double maximum);

// Visible children of `window` that reach past its edges, and labels and buttons whose
// text does not fit them, one line each. Scrolled content is left out.
QStringList clippedChildren(QWidget* window);

// Visible progress bars thinner than their style draws them, and bars part way whose
// filled part cannot be told from the rest, one line each.
QStringList unreadableBars(QWidget* window, const QImage& photo);

} // namespace legibility
