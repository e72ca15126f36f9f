#include "Rudedoruz/NSFontExt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <cmath>
#include <cstdlib>

namespace rdz {
namespace {

// The font matcher settles a weight the family lacks on the nearest face it has, and
// for a light request on most desktops that is an extra-light or thin face: a few grey
// pixels at text sizes. Where the family has no upright face within a step of the
// requested light weight, the regular face reads better than the thinnest one.
// The answer is kept per requested family and weight: fonts are made for every list cell
// that is measured or painted, and matching the font and walking its faces each time
// costs more than the rest of the cell.
QFont::Weight readableWeight(const QFont& font, QFont::Weight wanted) {
    if (wanted >= QFont::Normal)
        return wanted;
    static QMutex guard;
    static QHash<QPair<QString, int>, QFont::Weight> known;
    const QPair<QString, int> key(font.family(), int(wanted));
    const QMutexLocker lock(&guard);
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    QFont::Weight readable = QFont::Normal;
    const QString family = QFontInfo(font).family();
    for (const QString& style : QFontDatabase::styles(family)) {
        if (!QFontDatabase::italic(family, style) &&
            std::abs(QFontDatabase::weight(family, style) - wanted) < 50) {
            readable = wanted;
            break;
        }
    }
    known.insert(key, readable);
    return readable;
}

// The windows' sizes are written for a 13-point system font; a desktop set larger or
// smaller scales them all alike, so labels keep their proportions to the buttons and
// fields, which take the desktop's font as it is.
constexpr qreal designedSystemSize = 13;

QFont systemFont(qreal size, QFont::Weight weight) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, size * font.pointSizeF() / designedSystemSize));
    else
        font.setPixelSize(std::max(1, int(std::lround(size * font.pixelSize() / designedSystemSize))));
    font.setWeight(readableWeight(font, weight));
    return font;
}

} // namespace

QFont NSFontExt::appFont(qreal size) {
    return systemFont(size, QFont::Normal);
}
QFont NSFontExt::appLightFont(qreal size) {
    return systemFont(size, QFont::Light);
}
QFont NSFontExt::appMediumFont(qreal size) {
    return systemFont(size, QFont::Medium);
}
QFont NSFontExt::appSemiBoldFont(qreal size) {
    return systemFont(size, QFont::DemiBold);
}
QFont NSFontExt::appBoldFont(qreal size) {
    return systemFont(size, QFont::Bold);
}

qreal NSFontExt::scaled(qreal points) {
    const qreal desktopPixels = QFontInfo(QApplication::font()).pixelSize();
    return points * std::max<qreal>(1, desktopPixels / designedSystemSize);
}

} // namespace rdz
