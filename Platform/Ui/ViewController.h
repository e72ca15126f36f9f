#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// Owns one view, made on first use: `loadView` builds it (a plain widget unless a
// subclass makes its own), then `viewDidLoad` runs once so subclasses can fill it.
// Building lazily lets a controller be created, configured and embedded before any
// widget exists.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The view, loaded on first call.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }

    // Child controllers live as long as their parent controller, unless removed.
    void addChildViewController(ViewController* child);
    void removeFromParentViewController();
    QList<ViewController*> childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }

protected:
    // Builds the view; the default is a plain widget. An override calls setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(QWidget* view);

private:
    QPointer<QWidget> view_;
    QList<ViewController*> children_;
    ViewController* parent_ = nullptr;
    bool loading_ = false;
};

} // namespace platform
