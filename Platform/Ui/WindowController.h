#pragma once

#include "Platform/Ui/ViewController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// Owns one top-level window. `windowWillClose` runs whenever that window is about to
// close, whoever closes it (the user, the program, the end of a parent window), which is
// where a sheet's controller ends its sheet with its own code.
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QWidget* window = nullptr, QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window() const { return window_; }
    // Takes ownership of `window`; a previous window is deleted.
    void setWindow(QWidget* window);

    // Puts the view controller's view into the window, filling it; the controller
    // becomes a child of this one.
    void setContentViewController(ViewController* controller);
    ViewController* contentViewController() const { return content_; }

    void showWindow();
    void close();

protected:
    virtual void windowWillClose() {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<ViewController> content_;
};

// Lets the platform's standard close keys (Ctrl+W) close `window` while it is active.
// Every controller's window gets it.
void addCloseShortcut(QWidget* window);


} // namespace platform
