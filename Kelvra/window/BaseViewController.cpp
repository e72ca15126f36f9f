/*
 * Gives a controller a clear root view, runs the two setup hooks once that view has loaded, and
 * passes later appearance flips on to the subclass.
 */
#include "Kelvra/window/BaseViewController.h"

#include "Platform/Ui/Appearance.h"

#include <QWidget>

BaseViewController::BaseViewController(QObject* parent)
    : platform::ViewController(parent) {}

BaseViewController::~BaseViewController() {
    QObject::disconnect(appearanceObserver);
}

void BaseViewController::loadView() {
    auto* view = new QWidget;
    // Clear: whatever lies behind shows until a subclass paints its own background.
    view->setAutoFillBackground(false);
    setView(view);
}

void BaseViewController::viewDidLoad() {
    setupUI();
    setupConstraints();
    // Dropping the earlier connection first keeps one flip from reaching the hook twice should
    // this run again.
    QObject::disconnect(appearanceObserver);
    appearanceObserver = connect(&platform::Appearance::shared(), &platform::Appearance::darkChanged, this,
                                 [this](bool isDark) { appearanceDidChange(isDark); });
}
