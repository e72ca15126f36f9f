#pragma once

#include "Kelvra/window/FunctionViewDelegate.h"
#include "Kelvra/window/LivenessToken.h"
#include "Rudedoruz/BaseView.h"

class QPushButton;
namespace rdz {
class ZPLabel;
}

// The tool bar across the top of the archive browser: from the leading edge Extract To, Test, Info and Open,
// each an image with its caption below, and a thin divider along the top edge. Every button hands its click
// to the delegate; the bar has no logic of its own. Tab reaches the buttons, and the one it is on shows a
// ring.
class FunctionView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit FunctionView(QWidget* parent = nullptr);

    FunctionViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(FunctionViewDelegate* delegate) { delegate_ = delegate; }

    // Subviews, made with the view and owned by it.
    QWidget* divider = nullptr;
    QPushButton* btnOpen = nullptr;
    rdz::ZPLabel* lbOpen = nullptr;
    QPushButton* btnExtract = nullptr;
    rdz::ZPLabel* lbExtract = nullptr;
    QPushButton* btnTest = nullptr;
    rdz::ZPLabel* lbTest = nullptr;
    QPushButton* btnInfo = nullptr;
    rdz::ZPLabel* lbInfo = nullptr;

public slots:
    void open_clickWithSender();
    void extract_clickWithSender();
    void test_clickWithSender();
    void info_clickWithSender();

protected:
    void addSubViews() override;
    void addConstraints() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Picks the colours of the current appearance; runs at creation and on every flip.
    void updateLayer() override;

private:
    QPushButton* makeButton(const QString& imageName, void (FunctionView::*action)());
    rdz::ZPLabel* makeCaption(const QString& text);
    void layoutSubviews();
    void orderTabStops();

    WeakRef<FunctionViewDelegate> delegate_;
};
