#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform {

// The one way this program runs another: no shell (the arguments go as a list), the
// program by its path (never looked up on PATH), secrets only on standard input.
//
// A child lives in a process group of its own, so a stop reaches whatever it starts, and
// is tied to this process: it is killed when this process ends, however it ends (a crash
// or a kill included), and so is whatever of its group still runs then. A stop sends
// SIGTERM to the group, then SIGKILL once a grace has passed. Its output is drained while
// it runs (both channels at once, or merged into one), so it never stalls on a full pipe.
// A wait ends at the child's own end, not at its output's: a program the child leaves
// running may hold the output open for ever, and lives on; only a stop ends the group.
// One object is used on one thread at a time.
class ChildProcess {
public:
    struct Setup {
        QString program{};
        QStringList arguments{};
        QString workingDirectory{};                         // empty: this process's current one
        std::optional<QMap<QString, QString>> environment{}; // merged over the inherited one
        std::optional<QByteArray> input{}; // written to standard input, which then closes
        bool inheritInput = false;       // without input: this process's own, else /dev/null
        bool mergeErrors = false;        // standard error goes into standard output's channel
        QString outputFile{};            // standard output goes to this file instead of a pipe
    };

    // What a child that has not ended is waited for, and what ends the wait early.
    struct Watch {
        int stopDescriptor = -1;             // readable once the caller wants the child stopped
        std::function<bool()> stopRequested{}; // asked at least every 50 ms
        qint64 quietLimitMs = 0;             // > 0: a child that writes nothing this long has stalled
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
    };
    enum class Wait { Ended, StopRequested, Stalled, TimedOut };

    using ChunkHandler = std::function<void(const QByteArray& chunk)>;
    static constexpr int defaultGraceMs = 500;
    // How long output is still read once the child has ended: what it wrote is in the
    // pipe already, anything later comes from programs it left behind.
    static constexpr int drainGraceMs = 100;

    explicit ChildProcess(Setup setup);
    // A child still running is stopped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Without a handler a channel's bytes are kept (output(), errors()); with one, each
    // piece goes to it as it arrives, on the thread that waits.
    void setHandlers(ChunkHandler output, ChunkHandler errors = {});

    // Throws PosixError (the program's path) when the child cannot run: the program is
    // missing or not executable, or the working folder cannot be entered.
    void start();
    // Starts a program that outlives this process (an application handed a request): its
    // own session, no tie, no waiting, standard input and output on /dev/null. False when
    // it cannot run.
    static bool startDetached(const Setup& setup);

    // Drains the child's output until the child has ended, then what the output still
    // holds for drainGraceMs at most, and closes it; or until the watch ends the wait
    // (the child then still runs: stop() it or wait again). Once the child has ended the
    // watch no longer counts: the wait ends within the grace.
    Wait waitForEnd(const Watch& watch);
    Wait waitForEnd();
    // Reads standard output straight into `buffer`: the count read, 0 at its end (closed,
    // or left empty for the grace once the child has ended), or -1 when the watch ended
    // the wait (`why` says how). Standard error is drained meanwhile.
    qint64 readOutput(char* buffer, qint64 max, const Watch& watch, Wait* why);
    // SIGTERM to the child's group, SIGKILL to it after `graceMs`; returns once the child
    // is reaped. Output that arrives meanwhile is drained; the rest is dropped.
    void stop(int graceMs = defaultGraceMs);
    // Sends `signal` to the child alone: 0, or -1 when it is no longer there.
    int sendSignal(int signal);

    bool isRunning() const { return pid_ > 0 && !reaped_; }
    qint64 processId() const { return pid_; }
    bool wasStopped() const { return stopped_; }
    // Valid once the child is reaped. A child whose end could not be learnt (reaped
    // elsewhere) did not exit normally.
    bool exitedNormally() const;
    // The exit status, or the number of the signal that ended the child; -1 when its end
    // could not be learnt.
    int exitStatus() const;
    QByteArray output() const { return out_.kept; }
    QByteArray errors() const { return err_.kept; }

private:
    struct Channel {
        int fd = -1;
        QByteArray kept;
        ChunkHandler handler;
    };
    struct Events;

    Events pollOnce(int timeoutMs, int stopDescriptor);
    bool noteEnd();
    void service(const Events& events, bool readOutputChannel);
    void drainChannel(Channel& channel);
    void feedInput();
    std::optional<Wait> watchEnded(const Watch& watch) const;
    int sliceFor(const Watch& watch) const;
    bool hasEnded() const;
    void reap();
    void closeAll();

    Setup setup_;
    Channel out_, err_;
    int inputFd_ = -1;
    qsizetype inputWritten_ = 0;
    int pidFd_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool reaped_ = false;
    bool reapFailed_ = false;
    bool stopped_ = false;
    int status_ = 0;
    QDeadlineTimer endGrace_;
    QElapsedTimer quiet_;
};

} // namespace platform
