#pragma once

#include <QColor>
#include <QWidget>

namespace rdz {

// A rounded bar filled with one colour in the light appearance and another in the dark.
// Property changes are stored only; they show at the next layer update, which comes at
// creation, on every flip of the appearance, or when asked for.
class ZPSlider : public QWidget {
    Q_OBJECT
public:
    explicit ZPSlider(QWidget* parent = nullptr);

    QColor lightColor;
    QColor darkColor;
    double cornerRadius = 6;

    void updateLayer();
    QColor layerBackgroundColor() const { return layerColor_; }
    double layerCornerRadius() const { return layerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor layerColor_;
    double layerRadius_ = 0;
};

} // namespace rdz
