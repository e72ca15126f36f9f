#pragma once

#include <QPalette>

namespace rdz {

// Whether the application looks dark right now.
struct NSApplicationExt {
    static bool isDark();
};

// Whether an appearance (on this system: a palette) is a dark one.
struct NSAppearanceExt {
    static bool isDark(const QPalette& appearance);
};

} // namespace rdz
