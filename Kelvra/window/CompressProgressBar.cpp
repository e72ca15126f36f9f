/*
 * Maps a fraction onto a bar of 1000 whole steps and uses Qt's empty range, 0 to 0, as the
 * indeterminate state.
 */
#include "Kelvra/window/CompressProgressBar.h"

#include <algorithm>
#include <cmath>

CompressProgressBar::CompressProgressBar(QWidget* parent)
    : QProgressBar(parent) {
    setRange(0, steps);
    setValue(0);
    setTextVisible(false);
}

double CompressProgressBar::doubleValue() const {
    return isIndeterminate() ? 0.0 : double(value()) / steps;
}

void CompressProgressBar::setDoubleValue(double fraction) {
    // NaN would pass through the clamp and has no whole-number result, so the bar keeps its value.
    if (std::isnan(fraction))
        return;
    setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * steps)));
}

void CompressProgressBar::setIndeterminate(bool indeterminate) {
    if (indeterminate == isIndeterminate())
        return;
    setRange(0, indeterminate ? 0 : steps);
}
