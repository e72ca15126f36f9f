#pragma once

#include "Platform/Ui/ViewController.h"

#include <QMetaObject>

// Base of the view controllers built in code: a plain, clear view, two hooks in which a
// subclass builds its subviews and lays them out, and a third that hears of every later
// flip between light and dark. The first colours are the subclass's business: the
// appearance hook does not run when the view loads.
class BaseViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit BaseViewController(QObject* parent = nullptr);
    ~BaseViewController() override;

protected:
    void loadView() override;
    void viewDidLoad() override;

    virtual void setupUI() {}
    virtual void setupConstraints() {}
    virtual void appearanceDidChange(bool isDark) { Q_UNUSED(isDark); }

private:
    // Ends with the controller, so a released controller hears of no change.
    QMetaObject::Connection appearanceObserver;
};
