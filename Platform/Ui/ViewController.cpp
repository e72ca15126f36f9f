#include "Platform/Ui/ViewController.h"

namespace platform {

ViewController::ViewController(QObject* parent)
    : QObject(parent) {}

ViewController::~ViewController() {
    removeFromParentViewController();
    // Children are QObject children too; detach them first so they do not reach back.
    for (ViewController* child : children_)
        child->parent_ = nullptr;
    // A view embedded elsewhere may already be gone with its parent widget.
    delete view_.data();
}

QWidget* ViewController::view() {
    if (view_ || loading_)
        return view_;
    loading_ = true;
    loadView();
    if (!view_)
        setView(new QWidget);
    loading_ = false;
    viewDidLoad();
    return view_;
}

void ViewController::loadView() {
    setView(new QWidget);
}

void ViewController::setView(QWidget* view) {
    view_ = view;
}

void ViewController::addChildViewController(ViewController* child) {
    if (!child || child == this || child->parent_ == this)
        return;
    child->removeFromParentViewController();
    child->parent_ = this;
    child->setParent(this);
    children_.append(child);
}

void ViewController::removeFromParentViewController() {
    if (!parent_)
        return;
    parent_->children_.removeAll(this);
    parent_ = nullptr;
    setParent(nullptr);
}

} // namespace platform
