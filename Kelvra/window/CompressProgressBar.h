#pragma once

#include <QProgressBar>

// The bar under the compress view's status text. Its value is a fraction from 0 to
// 1, as creation progress reports it; an indeterminate bar runs Qt's busy animation.
class CompressProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CompressProgressBar(QWidget* parent = nullptr);

    double doubleValue() const;
    void setDoubleValue(double fraction);
    bool isIndeterminate() const { return maximum() == 0; }
    void setIndeterminate(bool indeterminate);

    static constexpr int steps = 1000;
};
