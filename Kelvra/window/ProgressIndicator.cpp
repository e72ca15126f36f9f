#include "Kelvra/window/ProgressIndicator.h"

#include <algorithm>
#include <cmath>

namespace {
// Steps of the underlying integer bar: fine enough that no step is visible.
constexpr int steps = 10000;
} // namespace

ProgressIndicator::ProgressIndicator(QWidget* parent)
    : QProgressBar(parent) {
    setTextVisible(false);
    refresh();
}

void ProgressIndicator::setMinValue(double value) {
    minValue_ = value;
    refresh();
}

void ProgressIndicator::setMaxValue(double value) {
    maxValue_ = value;
    refresh();
}

void ProgressIndicator::setDoubleValue(double value) {
    if (!std::isfinite(value))
        return;
    doubleValue_ = std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
    refresh();
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
    indeterminate_ = indeterminate;
    refresh();
}

void ProgressIndicator::startAnimation() {
    animating_ = true;
    refresh();
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    refresh();
}

// An indeterminate bar that is not animating shows empty, as a stopped busy bar does.
void ProgressIndicator::refresh() {
    if (indeterminate_) {
        setRange(0, animating_ ? 0 : steps);
        setValue(0);
        return;
    }
    setRange(0, steps);
    const double span = maxValue_ - minValue_;
    const double share = span > 0 ? (doubleValue_ - minValue_) / span : 0;
    setValue(int(std::lround(share * steps)));
}
