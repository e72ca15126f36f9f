#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>

// Work that a quit waits for: a creation writing its archive, an extraction writing its
// files, a listing with its reader folder. The work takes a token where it is dispatched,
// on the main thread, and the worker holds it for as long as it runs: a quit that comes
// before the worker has started still finds the work and stops it. Every quit asks every
// one of them to stop, the same way, and ends the process once every token is gone. One
// registry for the process.
class RunningWork : public QObject {
    Q_OBJECT
public:
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

        bool isActive() const { return registry_ && id_ != 0; }
        // Ends the work early; the destructor does the same. Any thread.
        void release();

    private:
        friend class RunningWork;
        Token(RunningWork* registry, quint64 id);
        // The registry lives as long as the process, so a plain pointer is safe on a worker.
        RunningWork* registry_ = nullptr;
        quint64 id_ = 0;
    };

    // The process's registry, made on first use, living on the main thread.
    static RunningWork& shared();

    // Asks the work to stop; it then ends soon, leaving nothing half-done. Called under the
    // registry's lock, on any thread, and never after the token is gone. It may hold what
    // it reaches: it is let go after the token's end, outside the lock.
    using Stop = std::function<void()>;

    // `what` names the work in diagnostics. Any thread. Work begun once the process is
    // stopping its work is asked to stop at once.
    [[nodiscard]] Token begin(const QString& what, Stop stop = {});
    // The process is ending: every running work is asked to stop, and so is any that
    // begins from now on. Any thread.
    void stopAll();
    bool isStopping() const;
    bool isEmpty() const;
    QStringList descriptions() const;

signals:
    // The last running work has ended; always sent on the main thread.
    void drained();

private:
    RunningWork() = default;
    void end(quint64 id);
    void reportDrained();

    struct Work {
        QString what;
        Stop stop;
    };
    mutable std::mutex mutex_;
    std::map<quint64, Work> running_;
    quint64 nextId_ = 1;
    bool stopping_ = false;
};
