#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

namespace platform {

Appearance& Appearance::shared() {
    static Appearance* instance = new Appearance;
    return *instance;
}

Appearance::Appearance() {
    dark_ = isDarkPalette(QApplication::palette());
    if (qApp) {
        setParent(qApp);
        qApp->installEventFilter(this);
    }
}

bool Appearance::isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

void Appearance::setOverride(std::optional<bool> dark) {
    override_ = dark;
    refresh();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // The application object hears of every palette change, whether the program set the
    // palette or the desktop's theme changed it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return false;
}

void Appearance::refresh() {
    const bool dark = override_.value_or(isDarkPalette(QApplication::palette()));
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged(dark);
}

} // namespace platform
