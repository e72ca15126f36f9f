#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace rdz {

// One command run by TaskHandler, as seen from any thread. The runner fills it in as the
// child starts and ends; every reader gets a consistent value under the record's lock.
class Task {
public:
    Task(QString launchPath, QStringList arguments);

    QString launchPath() const;
    QStringList arguments() const;
    // 0 until the child has started (and for a child that never started).
    qint64 processIdentifier() const;
    bool isRunning() const;
    // The exit status once the child has ended normally; none while it runs, after a
    // crash or a signal, and when it never started.
    std::optional<int> terminationStatus() const;

    // Used by the runner.
    void markLaunched(qint64 pid) const;
    void markEnded(std::optional<int> status) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace rdz
