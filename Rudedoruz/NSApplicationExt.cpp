/*
 * Answers whether the application or a given palette is dark by asking the platform's Appearance
 * class.
 */
#include "Rudedoruz/NSApplicationExt.h"

#include "Platform/Ui/Appearance.h"

namespace rdz {

bool NSApplicationExt::isDark() {
    return platform::Appearance::shared().isDark();
}

bool NSAppearanceExt::isDark(const QPalette& appearance) {
    return platform::Appearance::isDarkPalette(appearance);
}

} // namespace rdz
