#pragma once

#include "Rudedoruz/BaseView.h"

#include <QString>

namespace rdz {
class ZPLabel;
}

// The status bar at the foot of the archive browser: one line of text at its leading edge and a thin divider
// along its top edge. The browser composes the text.
class StatusView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit StatusView(QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    // Subviews, made with the view and owned by it.
    rdz::ZPLabel* lbTitle = nullptr;
    QWidget* divider = nullptr;

protected:
    void addSubViews() override;
    void addConstraints() override;
    void resizeEvent(QResizeEvent* event) override;
    // Picks the colours of the current appearance; runs at creation and on every flip.
    void updateLayer() override;

private:
    void layoutSubviews();

    QString title_;
};
