#pragma once

#include "Kelvra/window/ZPPathController.h"
#include "Rudedoruz/BaseView.h"

#include <QString>
#include <memory>

class QPushButton;
namespace rdz {
class ZPLabel;
}

// The navigation header of a browser window: back, forward and the name of the folder
// shown. It follows the page's folder history as an observer; the main window shows it
// in its title bar, outside the page's own view.
class HeadView : public rdz::BaseView, public ZPPathControllerObserver {
    Q_OBJECT
public:
    explicit HeadView(QWidget* parent = nullptr);

    const QString& title() const { return title_; }

    // The history shown. Not owned: once the page that owns it is gone, the header
    // shows what it last showed and its buttons do nothing.
    void setPathController(const std::weak_ptr<ZPPathController>& controller) {
        pathController_ = controller;
    }
    std::shared_ptr<ZPPathController> pathController() const { return pathController_.lock(); }

    // Shows the buttons and refreshes title and button states from the history.
    void pathDidChange() override;

    // Subviews, made with the view and owned by it.
    rdz::ZPLabel* lbTitle = nullptr;
    QPushButton* btnForward = nullptr;
    QPushButton* btnBack = nullptr;

public slots:
    void back_clickWithSender();
    void forward_clickWithSender();

protected:
    void addSubViews() override;
    void addConstraints() override;
    void resizeEvent(QResizeEvent* event) override;
    // Picks the colours and arrows of the current appearance; runs at creation and on every flip.
    void updateLayer() override;

private:
    QPushButton* makeButton(void (HeadView::*action)());
    void layoutSubviews();

    QString title_;
    std::weak_ptr<ZPPathController> pathController_;
};
