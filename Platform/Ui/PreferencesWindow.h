#pragma once

// In place of a preferences-window kit. A preferences window made of panes: a toolbar with
// one item per pane (its label and icon) above the chosen pane's view. Panes are view
// controllers owned by the caller and outlive any window that shows them: a window never
// deletes a pane's view, so the same pane serves one window after another.

#include "Platform/Ui/ViewController.h"
#include "Platform/Ui/WindowController.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace platform {

class PreferencePane : public ViewController {
    Q_OBJECT
public:
    explicit PreferencePane(QObject* parent = nullptr);

    // The pane's stable key.
    QString viewIdentifier() const { return viewIdentifier_; }
    void setViewIdentifier(const QString& identifier) { viewIdentifier_ = identifier; }
    // The toolbar item's text and image.
    QString toolbarItemLabel() const { return toolbarItemLabel_; }
    void setToolbarItemLabel(const QString& label) { toolbarItemLabel_ = label; }
    QIcon toolbarItemImage() const { return toolbarItemImage_; }
    void setToolbarItemImage(const QIcon& image) { toolbarItemImage_ = image; }

private:
    QString viewIdentifier_;
    QString toolbarItemLabel_;
    QIcon toolbarItemImage_;
};

class PreferencesWindowController : public WindowController {
    Q_OBJECT
public:
    // Builds the window from the panes (not owned), the first one shown.
    PreferencesWindowController(const QList<PreferencePane*>& panes, const QString& title,
                                QObject* parent = nullptr);
    // Hands every pane's view back before the window goes.
    ~PreferencesWindowController() override;

    QList<PreferencePane*> panes() const;
    // Shows the pane with that identifier; false when there is none.
    bool selectPane(const QString& viewIdentifier);
    PreferencePane* selectedPane() const;
    // Places the window in the middle of its screen.
    void center();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releasePaneViews();

    QList<QPointer<PreferencePane>> panes_;
    QToolBar* toolbar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QActionGroup* actions_ = nullptr;
};

} // namespace platform
