/*
 * Declares a gradient widget whose look is held entirely in plain fields, changed through setters
 * and read when it paints.
 */
#pragma once

#include <QColor>
#include <QWidget>

// A view painted over its whole bounds with a three-stop linear gradient and rounded
// corners; the browser's header uses one as its background.
class GXGradientViewEx : public QWidget {
    Q_OBJECT
public:
    explicit GXGradientViewEx(QWidget* parent = nullptr);

    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& color);
    QColor middleColor() const { return middleColor_; }
    void setMiddleColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);
    double startLocation() const { return startLocation_; }
    void setStartLocation(double location);
    double middleLocation() const { return middleLocation_; }
    void setMiddleLocation(double location);
    double endLocation() const { return endLocation_; }
    void setEndLocation(double location);
    bool horizontalMode() const { return horizontalMode_; }
    void setHorizontalMode(bool horizontal);
    bool diagonalMode() const { return diagonalMode_; }
    void setDiagonalMode(bool diagonal);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor startColor_ = Qt::black;
    QColor middleColor_ = Qt::black;
    QColor endColor_ = Qt::white;
    // Fractions of the way along the gradient line. As start and middle are both black, the
    // defaults give solid black for the first half and then a blend to white.
    double startLocation_ = 0.0;
    double middleLocation_ = 0.5;
    double endLocation_ = 1.0;
    // With both flags off the gradient runs from bottom to top; horizontal mode alone runs it from
    // left to right.
    bool horizontalMode_ = false;
    bool diagonalMode_ = false;
    // In widget units; 0 gives square corners.
    qreal cornerRadius_ = 5.0;
};
