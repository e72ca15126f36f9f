#pragma once

#include <QObject>

// The creations running in this process, counted across all compress pages. A run
// counts from its start until its worker has returned, so its temporary and staging
// folders are gone by the time it stops counting; a page closed meanwhile does not end
// it. The application asks here before it quits. Main thread only.
class CompressionRuns : public QObject {
    Q_OBJECT
public:
    static CompressionRuns& shared();

    int count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

signals:
    // Sent after each start and each end, with the new count.
    void countChanged(int count);

private:
    friend class CompressionDetailViewController;
    CompressionRuns() = default;
    void runStarted();
    void runEnded();

    int count_ = 0;
};
