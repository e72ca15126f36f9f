#include "Rudedoruz/NSFontExt.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// Whatever faces the desktop has, an application font is never thinner than light: a
// family without a light face gives its regular one, not an extra-light or thin one.
TEST(NSFontExt, everyWeightResolvesToAFaceAtLeastAsHeavyAsLight) {
    const struct {
        const char* name;
        QFont font;
        int atLeast;
    } cases[] = {{"light", rdz::NSFontExt::appLightFont(15), QFont::Light},
                 {"regular", rdz::NSFontExt::appFont(13), QFont::Normal},
                 {"medium", rdz::NSFontExt::appMediumFont(14), QFont::Normal},
                 {"bold", rdz::NSFontExt::appBoldFont(15), QFont::DemiBold}};
    for (const auto& c : cases) {
        EXPECT_GE(QFontInfo(c.font).weight(), c.atLeast) << c.name;
    }
    EXPECT_EQ(rdz::NSFontExt::appLightFont(15).pixelSize(), 15);
}

} // namespace
