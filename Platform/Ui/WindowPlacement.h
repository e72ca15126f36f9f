#pragma once

// Where a new window goes: inside the available area of its screen (at least its title bar
// and close button, for a window larger than the screen), and never with its top-left
// corner exactly on another window's, where it would hide that window's title bar.

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

namespace platform::placement {

// How far a window steps, down and to the right, off a window whose corner it would take.
inline constexpr int step = 20;

// The top-left corner for a frame that wants to stand at `wanted`: moved the least that
// keeps it inside `available` (a frame too large for it keeps its top and left edge
// there), then stepped off every corner of `others`, wrapping within the room the screen
// leaves.
QPoint placedTopLeft(const QRect& wanted, const QList<QRect>& others, const QRect& available);

// The frames of the application's visible windows, `except` left out.
QList<QRect> visibleFrames(const QWidget* except);
// The available area of the screen under `point`, or of the primary screen.
QRect availableGeometryAt(QPoint point);

// Moves `window` to where its frame, wanted at `wanted`, is placed among the
// application's other visible windows, on the screen under the wanted frame's centre.
void moveWindow(QWidget* window, const QRect& wanted);
// The same for a window centred on the primary screen's available area.
void centreWindow(QWidget* window);

} // namespace platform::placement
