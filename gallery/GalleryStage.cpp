#include "gallery/GalleryStage.h"

#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace gallery {
namespace {

// The colours of a common dark desktop theme: dark grey windows, darker fields,
// near-white text, a blue selection. Used where the gallery was not started under a
// dark desktop theme.
QPalette standInDarkPalette() {
    const QColor window(0x2a, 0x2e, 0x32), base(0x1b, 0x1e, 0x20), button(0x31, 0x36, 0x3b);
    const QColor text(0xfc, 0xfc, 0xfc), disabledText(0x6e, 0x71, 0x75), highlight(0x3d, 0xae, 0xe9);
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    palette.setColor(QPalette::Light, button.lighter(150));
    palette.setColor(QPalette::Midlight, button.lighter(125));
    palette.setColor(QPalette::Mid, button.darker(120));
    palette.setColor(QPalette::Dark, button.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

const QFont& platformFont() {
    static const QFont font = QApplication::font();
    return font;
}

// A light desktop's colours, whatever theme the gallery was started under: grey windows,
// white fields, black text, a blue selection.
QPalette lightPalette() {
    QPalette palette(QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    return palette;
}

// What the desktop's theme gave the application before any look was applied.
const QPalette& platformPalette() {
    static const QPalette palette = QApplication::palette();
    return palette;
}

// The desktop theme's own palette when it is a dark one (scripts/gallery.sh starts the
// gallery under one), so pieces are judged in the colours a user of that theme gets.
QPalette darkPalette() {
    return platform::Appearance::isDarkPalette(platformPalette()) ? platformPalette() : standInDarkPalette();
}

} // namespace

std::vector<Look> looks() {
    return {lightLook(),
            darkLook(),
            ninePointLook(),
            elevenPointLook(),
            fifteenPointLook(),
            {QStringLiteral("9pt-dark"), true, 9},
            {QStringLiteral("11pt-dark"), true, 11},
            {QStringLiteral("15pt-dark"), true, 15}};
}

const Look& ninePointLook() {
    static const Look look{QStringLiteral("9pt"), false, 9};
    return look;
}

const Look& fifteenPointLook() {
    static const Look look{QStringLiteral("15pt"), false, 15};
    return look;
}

const Look& lightLook() {
    static const Look look{QStringLiteral("light"), false, 0};
    return look;
}

const Look& darkLook() {
    static const Look look{QStringLiteral("dark"), true, 0};
    return look;
}

const Look& elevenPointLook() {
    static const Look look{QStringLiteral("11pt"), false, 11};
    return look;
}

void applyLook(const Look& look) {
    // remembered before the first change
    platformFont();
    platformPalette();
    platform::Appearance::shared().setOverride(std::nullopt);
    static const bool styled = [] {
        platform::Appearance::useEdgeStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        platform::Appearance::useDesktopIcons();
        return true;
    }();
    Q_UNUSED(styled);
    QApplication::setPalette(look.dark ? darkPalette() : lightPalette());
    QFont font = platformFont();
    if (look.fontPointSize > 0)
        font.setPointSize(look.fontPointSize);
    QApplication::setFont(font);
    settle();
}

void settle() {
    for (int round = 0; round < 10; ++round) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QImage photograph(const Built& built) {
    QWidget* window = built.window;
    window->show();
    settle();
    return window->grab().toImage();
}

} // namespace gallery
