#pragma once

#include "Rudedoruz/BaseView.h"

#include <QString>

class QLabel;
namespace rdz {
class ZPLabel;
}

// The cell of the browser's ".." row: a folder icon and a text.
class ZPParentDirectoryRowView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit ZPParentDirectoryRowView(QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    // Subviews, made with the view and owned by it.
    QLabel* icon = nullptr;
    rdz::ZPLabel* lbTitle = nullptr;

    static constexpr int iconSide = 24;

protected:
    void addSubViews() override;
    void addConstraints() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubviews();

    QString title_;
};
