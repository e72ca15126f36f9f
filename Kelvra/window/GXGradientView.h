#pragma once

#include <QColor>
#include <QWidget>

// A view painted over its whole bounds with a two-stop linear gradient, with rounded
// corners and an optional border. Sized by its owner's layout; it has no size of its own.
class GXGradientView : public QWidget {
    Q_OBJECT
public:
    explicit GXGradientView(QWidget* parent = nullptr);

    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);
    double startLocation() const { return startLocation_; }
    void setStartLocation(double location);
    double endLocation() const { return endLocation_; }
    void setEndLocation(double location);
    bool horizontalMode() const { return horizontalMode_; }
    void setHorizontalMode(bool horizontal);
    bool diagonalMode() const { return diagonalMode_; }
    void setDiagonalMode(bool diagonal);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor startColor_ = Qt::black;
    QColor endColor_ = Qt::white;
    double startLocation_ = 0.05;
    double endLocation_ = 0.95;
    bool horizontalMode_ = false;
    bool diagonalMode_ = false;
    qreal cornerRadius_ = 5.0;
    qreal borderWidth_ = 0;
    QColor borderColor_ = Qt::transparent;
};
