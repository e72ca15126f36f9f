#pragma once

#include <QFont>

namespace rdz {

// The application's fonts: the system font in one weight. A size is the one a 13-point
// system font would give; it grows and shrinks with the desktop's own font size.
struct NSFontExt {
    static QFont appFont(qreal size);
    static QFont appLightFont(qreal size);
    static QFont appMediumFont(qreal size);
    static QFont appSemiBoldFont(qreal size);
    static QFont appBoldFont(qreal size);

    // A length in points, written beside a 13-point system font, as the desktop's font
    // makes it: it grows by as much as the desktop's font is larger than 13 pixels, so
    // bars, icons and columns keep room for the text they hold; a smaller font keeps it.
    static qreal scaled(qreal points);
};

} // namespace rdz
