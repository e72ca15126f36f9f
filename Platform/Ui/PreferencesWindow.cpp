/*
 * Builds a window that shows one caller-owned view at a time under a row of toolbar buttons. The
 * constructor copies each pane's identifier into its action and click handler; clicks and outside
 * callers then meet in selectPane, which switches the stack and checks the matching action. Panes
 * are held by QPointer, so every walk over panes_ skips those already deleted. Views are only on
 * loan to the stack: another window may take one, selectPane takes it back, and the destructor
 * lets go of those still here.
 */
#include "Platform/Ui/PreferencesWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {

PreferencePane::PreferencePane(QObject* parent)
    : ViewController(parent) {}

PreferencesWindowController::PreferencesWindowController(const QList<PreferencePane*>& panes,
                                                         const QString& title, QObject* parent)
    : WindowController(new QWidget, parent) {
    QWidget* root = window();
    root->setWindowTitle(title);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new QToolBar(root);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setMovable(false);
    stack_ = new QStackedWidget(root);
    layout->addWidget(toolbar_);
    layout->addWidget(stack_, 1);
    actions_ = new QActionGroup(this);
    actions_->setExclusive(true);

    for (PreferencePane* pane : panes) {
        if (!pane)
            continue;
        panes_.append(pane);
        // An older window may still hold this view: taking it over here reparents it, so
        // that window's end can no longer delete it.
        stack_->addWidget(pane->view());
        QAction* action = toolbar_->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        action->setCheckable(true);
        action->setData(pane->viewIdentifier());
        actions_->addAction(action);
        // The identifier is captured by value, while selectPane compares it with the pane's
        // current one, so a pane renamed after this point no longer answers to its button.
        connect(action, &QAction::triggered, this,
                [this, identifier = pane->viewIdentifier()] { selectPane(identifier); });
    }
    if (!panes_.isEmpty())
        selectPane(panes_.first()->viewIdentifier());
}

// A preferences window has nothing to confirm: Escape closes it as its close button does.
// The key reaches the window only when no control took it (an open pop-up keeps it).
bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            close();
            return true;
        }
    }
    return WindowController::eventFilter(watched, event);
}

PreferencesWindowController::~PreferencesWindowController() {
    releasePaneViews();
}

// Views that were never loaded are not asked for during teardown. A view whose parent is another
// widget now belongs elsewhere and is left alone.
void PreferencesWindowController::releasePaneViews() {
    for (const QPointer<PreferencePane>& pane : panes_) {
        if (!pane || !pane->isViewLoaded())
            continue;
        QWidget* view = pane->view();
        if (stack_ && view->parentWidget() == stack_) {
            // removeWidget leaves the stack as the view's parent; only setParent(nullptr) keeps
            // the window's end from deleting the view.
            stack_->removeWidget(view);
            view->hide();
            view->setParent(nullptr);
        }
    }
}

QList<PreferencePane*> PreferencesWindowController::panes() const {
    QList<PreferencePane*> result;
    for (const QPointer<PreferencePane>& pane : panes_)
        if (pane)
            result.append(pane.data());
    return result;
}

bool PreferencesWindowController::selectPane(const QString& viewIdentifier) {
    for (const QPointer<PreferencePane>& pane : panes_) {
        if (!pane || pane->viewIdentifier() != viewIdentifier)
            continue;
        QWidget* view = pane->view();
        // Another window may have taken the view since, and setCurrentWidget accepts only pages of
        // this stack.
        if (view->parentWidget() != stack_)
            stack_->addWidget(view);
        stack_->setCurrentWidget(view);
        // setChecked emits toggled, not triggered, so this does not call selectPane again.
        for (QAction* action : actions_->actions())
            action->setChecked(action->data().toString() == viewIdentifier);
        return true;
    }
    return false;
}

PreferencePane* PreferencesWindowController::selectedPane() const {
    for (const QPointer<PreferencePane>& pane : panes_)
        if (pane && pane->isViewLoaded() && stack_->currentWidget() == pane->view())
            return pane.data();
    return nullptr;
}

void PreferencesWindowController::center() {
    QWidget* root = window();
    if (!root)
        return;
    // The size is settled first because the centring depends on it. A 600x400 frame on an
    // available area of 1920x1080 at the origin lands with its top left at (660, 340).
    root->adjustSize();
    QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = root->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    root->move(frame.topLeft());
}

} // namespace platform
