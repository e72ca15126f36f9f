/*
 * Keeps one process-wide count and announces it after each change; the counter object itself is
 * never destroyed.
 */
#include "Kelvra/window/CompressionRuns.h"

CompressionRuns& CompressionRuns::shared() {
    static CompressionRuns* runs = new CompressionRuns;
    return *runs;
}

void CompressionRuns::runStarted() {
    ++count_;
    emit countChanged(count_);
}

void CompressionRuns::runEnded() {
    if (count_ == 0)
        return;
    --count_;
    emit countChanged(count_);
}
