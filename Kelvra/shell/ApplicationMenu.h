#pragma once

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// The application's own commands, Preferences and Quit, offered alike by every window
// that can be the only one open.
namespace applicationmenu {

struct Actions {
    QAction* preferences = nullptr;
    QAction* quit = nullptr;
};

// Adds Preferences and Quit, with the platform's shortcuts, to `menu`; the caller
// connects their triggers.
Actions fill(QMenu* menu);

// A small flat button that opens `menu`, for a window without a menu bar.
QToolButton* makeMenuButton(QMenu* menu);

// Quit's keys alone, in `window` while it is active, for a window that can be the only
// one open and has no menu of its own; the caller connects the trigger.
QAction* addQuitShortcut(QWidget* window);

} // namespace applicationmenu
