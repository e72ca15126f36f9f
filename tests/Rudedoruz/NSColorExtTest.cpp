#include "Rudedoruz/NSColorExt.h"

#include <gtest/gtest.h>

using rdz::NSColorExt;

namespace {

TEST(NSColorExtTest, HexadecimalTextReadsLikeAScanner) {
    const struct {
        const char* text;
        double alpha;
        int red, green, blue;
    } cases[] = {
        {"3E7EF5", 1.0, 62, 126, 245},
        {"0x1F1F24", 1.0, 31, 31, 36},
        {"0X1f1f24", 1.0, 31, 31, 36},
        {" \t\n1F1F24", 1.0, 31, 31, 36}, // leading blanks and line ends skipped
        {"#3E7EF5", 0.5, 0, 0, 0},        // no leading digits: black with the alpha
        {"", 0.25, 0, 0, 0},
        {"zz", 1.0, 0, 0, 0},
        {"3E7EF5zz12", 1.0, 62, 126, 245}, // reading stops at the first non-digit
        {"FF3E7EF5", 1.0, 62, 126, 245},   // more digits: the last six count
        {"FFF", 1.0, 0, 15, 255},          // a short number, not a shorthand colour
        {"0x", 1.0, 0, 0, 0},
        {"ffffffffffffffffffff", 1.0, 255, 255, 255}, // overflow saturates
        {"ffffff", 0.001, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor colour = NSColorExt::initHex(c.text, c.alpha);
        EXPECT_EQ(colour.red(), c.red);
        EXPECT_EQ(colour.green(), c.green);
        EXPECT_EQ(colour.blue(), c.blue);
        EXPECT_NEAR(colour.alphaF(), c.alpha, 1e-4);
    }
    EXPECT_EQ(NSColorExt::initHex("3E7EF5").alphaF(), 1.0);
}

TEST(NSColorExtTest, ComponentsAndTextRoundTrip) {
    const QColor halfRed = NSColorExt::initRed(255, 0, 0, 0.5);
    EXPECT_EQ(halfRed.red(), 255);
    EXPECT_NEAR(halfRed.alphaF(), 0.5, 1e-4);

    const struct {
        QColor colour;
        bool upper;
        QString text;
        double alpha;
    } cases[] = {
        {QColor::fromRgbF(0.5f, 0.f, 1.f, 0.25f), false, "7f00ff", 0.25}, // 127.5 truncates
        {QColor::fromRgbF(0.5f, 0.f, 1.f, 0.25f), true, "7F00FF", 0.25},
        {NSColorExt::initHex("7f7e01"), false, "7f7e01", 1.0}, // every hex colour reads back
        {NSColorExt::initHex("3E7EF5"), true, "3E7EF5", 1.0},
        {QColor(), false, "000000", 0.0}, // not a colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto [text, alpha] = NSColorExt::toRGBAString(c.colour, c.upper);
        EXPECT_EQ(text, c.text);
        EXPECT_NEAR(alpha, c.alpha, 1e-4);
    }
    for (int value = 0; value < 256; ++value)
        ASSERT_EQ(NSColorExt::toRGBAString(NSColorExt::initRed(value, value, value), false).first,
                  QString("%1").arg(value, 2, 16, QChar('0')).repeated(3));
}

} // namespace
