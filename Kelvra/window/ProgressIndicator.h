#pragma once

#include <QProgressBar>

// A bar that shows a fraction from its minimum to its maximum (doubles), or, while
// indeterminate, an endless busy animation.
class ProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    void setMinValue(double value);
    void setMaxValue(double value);

    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);

    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    bool isAnimating() const { return animating_; }
    void startAnimation();
    void stopAnimation();

private:
    void refresh();

    double minValue_ = 0;
    double maxValue_ = 100;
    double doubleValue_ = 0;
    bool indeterminate_ = false;
    bool animating_ = false;
};
