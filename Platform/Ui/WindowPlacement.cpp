#include "Platform/Ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform::placement {
namespace {

// One axis: inside [start, start + extent) when the length fits, else at its start.
int fitted(int position, int length, int start, int extent) {
    const int room = extent - length;
    return room <= 0 ? start : std::clamp(position, start, start + room);
}

// Windows a user moves and reads; menus, tooltips and the like come and go.
bool isPlacedWindow(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

bool isCornerTaken(QPoint corner, const QList<QRect>& others) {
    return std::any_of(others.begin(), others.end(), [&](const QRect& frame) { return frame.topLeft() == corner; });
}

} // namespace

QPoint placedTopLeft(const QRect& wanted, const QList<QRect>& others, const QRect& available) {
    const QPoint start(fitted(wanted.x(), wanted.width(), available.x(), available.width()),
                       fitted(wanted.y(), wanted.height(), available.y(), available.height()));
    const int roomX = std::max(0, available.width() - wanted.width()) + 1;
    const int roomY = std::max(0, available.height() - wanted.height()) + 1;
    // Each other window takes at most one corner, so one of these is free unless the
    // screen leaves no room to step.
    for (qsizetype n = 0; n <= others.size(); ++n) {
        const int offset = int(n) * step;
        const QPoint corner(available.x() + (start.x() - available.x() + offset) % roomX,
                            available.y() + (start.y() - available.y() + offset) % roomY);
        if (!isCornerTaken(corner, others))
            return corner;
    }
    return start;
}

QList<QRect> visibleFrames(const QWidget* except) {
    QList<QRect> frames;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget != except && widget->isVisible() && isPlacedWindow(widget) &&
            !widget->testAttribute(Qt::WA_DontShowOnScreen))
            frames.append(widget->frameGeometry());
    return frames;
}

QRect availableGeometryAt(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

void moveWindow(QWidget* window, const QRect& wanted) {
    window->move(placedTopLeft(wanted, visibleFrames(window), availableGeometryAt(wanted.center())));
}

void centreWindow(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect wanted(QPoint(), window->frameGeometry().size());
    wanted.moveCenter((screen ? screen->availableGeometry() : availableGeometryAt(QPoint())).center());
    moveWindow(window, wanted);
}

} // namespace platform::placement
