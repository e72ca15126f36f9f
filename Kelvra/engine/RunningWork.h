#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>

// Work that a quit waits for: a creation writing its archive, an extraction writing its
// files. The operation that writes takes a token where it starts and holds it for as long
// as it runs, on whatever thread, so no caller can forget it; an orderly quit ends the
// process only once every token is gone. One registry for the process.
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

    // `what` names the work in diagnostics. Any thread.
    [[nodiscard]] Token begin(const QString& what);
    bool isEmpty() const;
    QStringList descriptions() const;

signals:
    // The last running work has ended; always sent on the main thread.
    void drained();

private:
    RunningWork() = default;
    void end(quint64 id);
    void reportDrained();

    mutable std::mutex mutex_;
    std::map<quint64, QString> running_;
    quint64 nextId_ = 1;
};
