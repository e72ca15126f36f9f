#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>

// Work that a quit waits for: a creation writing its archive, a direct extraction. Whoever
// starts such work holds a token for as long as it runs; an orderly quit ends the process
// only once every token is gone. Main thread only: a worker reports its end to the main
// thread, which drops the token there.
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
        // Ends the work early; the destructor does the same.
        void release();

    private:
        friend class RunningWork;
        Token(RunningWork* registry, quint64 id);
        QPointer<RunningWork> registry_;
        quint64 id_ = 0;
    };

    explicit RunningWork(QObject* parent = nullptr);

    // `what` names the work in diagnostics.
    [[nodiscard]] Token begin(const QString& what);
    bool isEmpty() const { return running_.empty(); }
    QStringList descriptions() const;

signals:
    // The last running work has ended.
    void drained();

private:
    void end(quint64 id);

    std::map<quint64, QString> running_;
    quint64 nextId_ = 1;
};
