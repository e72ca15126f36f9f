#include "Rudedoruz/NSFontExt.h"

#include <QApplication>
#include <cmath>

namespace rdz {
namespace {

QFont systemFont(qreal size, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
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

} // namespace rdz
