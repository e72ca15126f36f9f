#pragma once

#include "Kelvra/shell/PendingRequestQueue.h"

#include <QList>
#include <vector>

// Holds time still for the pending queue: it records each delay asked for and runs the
// scheduled work only when the test says its time has come.
class FakeScheduler : public PendingRequestScheduler {
public:
    Token schedule(double seconds, std::function<void()> work) override {
        entries_.push_back({seconds, std::move(work), true});
        return entries_.size();
    }
    void cancel(Token token) override {
        if (token >= 1 && token <= entries_.size())
            entries_[token - 1].live = false;
    }

    // Every delay asked for, in order, cancelled ones included.
    QList<double> delays() const {
        QList<double> all;
        for (const Entry& entry : entries_)
            all.append(entry.seconds);
        return all;
    }
    int liveCount() const {
        int count = 0;
        for (const Entry& entry : entries_)
            count += entry.live ? 1 : 0;
        return count;
    }
    // Runs the scheduled work whose time has come; false when none is scheduled.
    bool fire() {
        for (Entry& entry : entries_) {
            if (!entry.live)
                continue;
            entry.live = false;
            std::function<void()> work = entry.work;
            work();
            return true;
        }
        return false;
    }

private:
    struct Entry {
        double seconds;
        std::function<void()> work;
        bool live;
    };
    std::vector<Entry> entries_;
};
