#include "Kelvra/shell/ApplicationMenu.h"

#include "Kelvra/engine/LocalizedTexts.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

namespace applicationmenu {
namespace {

// Three short bars, drawn in the button's text colour so that they show in either look.
QIcon menuIcon(const QColor& colour) {
    constexpr int side = 16;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int y : {3, 7, 11})
        painter.fillRect(2, y, side - 4, 2, colour);
    return QIcon(pixmap);
}

class MenuButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void changeEvent(QEvent* event) override {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            setIcon(menuIcon(palette().color(QPalette::ButtonText)));
    }
};

// The platform's keys where its key scheme has them; else those of desktops whose scheme
// leaves them out (Ctrl+, and Ctrl+Q).
void setShortcuts(QAction* action, QKeySequence::StandardKey standard, const QKeySequence& otherwise) {
    const QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    action->setShortcuts(keys.isEmpty() ? QList<QKeySequence>{otherwise} : keys);
}

void setQuitShortcuts(QAction* quit) {
    setShortcuts(quit, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
}

} // namespace

Actions fill(QMenu* menu) {
    Actions actions;
    actions.preferences = menu->addAction(texts::preferencesMenuItem.text());
    setShortcuts(actions.preferences, QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addSeparator();
    actions.quit = menu->addAction(texts::quit.text());
    setQuitShortcuts(actions.quit);
    return actions;
}

QAction* addQuitShortcut(QWidget* window) {
    auto* quit = new QAction(texts::quit.text(), window);
    setQuitShortcuts(quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    window->addAction(quit);
    return quit;
}

QToolButton* makeMenuButton(QMenu* menu) {
    auto* button = new MenuButton;
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    // The bars say "menu" already; the style's arrow would sit on top of them.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    button->setIcon(menuIcon(button->palette().color(QPalette::ButtonText)));
    button->setToolTip(menu->title());
    button->setAccessibleName(menu->title());
    return button;
}

} // namespace applicationmenu
