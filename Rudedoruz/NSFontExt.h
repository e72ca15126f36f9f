#pragma once

#include <QFont>

namespace rdz {

// The application's fonts: the system font in one weight, sized in pixels so that the
// fixed geometry of the windows holds whatever the screen's resolution.
struct NSFontExt {
    static QFont appFont(qreal size);
    static QFont appLightFont(qreal size);
    static QFont appMediumFont(qreal size);
    static QFont appSemiBoldFont(qreal size);
    static QFont appBoldFont(qreal size);
};

} // namespace rdz
