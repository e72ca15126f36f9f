#pragma once

#include "Rudedoruz/ZPButtonCell.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace rdz {

// A split button drawn by a ZPButtonCell: with a menu image, a click on the right-hand
// strip opens `menu2` instead of sending the click. The pointer turns into a pointing
// hand over it. Every property change is handed on to the cell.
class ZPRecoveryButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZPRecoveryButton(QWidget* parent = nullptr);

    const ZPButtonCell& cell() const { return cell_; }

    QMenu* menu2() const { return menu2_; }
    void setMenu2(QMenu* menu) { menu2_ = menu; }

    double extralength() const { return cell_.extralength; }
    void setExtralength(double length);
    double leftInterval() const { return cell_.leftInterval; }
    void setLeftInterval(double interval);
    QPixmap menuImage() const { return cell_.menuImage; }
    void setMenuImage(const QPixmap& image);
    std::optional<QColor> startColor() const { return startColor_; }
    void setStartColor(std::optional<QColor> colour);
    std::optional<QColor> endColor() const { return endColor_; }
    void setEndColor(std::optional<QColor> colour);
    std::optional<QColor> backgroundColor() const { return cell_.backgroundColor; }
    void setBackgroundColor(std::optional<QColor> colour);
    std::optional<double> heights() const { return heights_; }
    void setHeights(std::optional<double> height);
    std::optional<double> widths() const { return widths_; }
    void setWidths(std::optional<double> width);

    // The strip at the right edge that opens the menu; empty without a menu image.
    QRectF menuStrip() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void syncContent() const;

    mutable ZPButtonCell cell_;
    QPointer<QMenu> menu2_;
    std::optional<QColor> startColor_;
    std::optional<QColor> endColor_;
    std::optional<double> heights_;
    std::optional<double> widths_;
};

} // namespace rdz
