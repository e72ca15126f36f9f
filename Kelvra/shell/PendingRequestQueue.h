#pragma once

#include "Kelvra/shell/RequestReaders.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

// Runs work on the main thread after a delay, until cancelled. The queue's flush goes
// through it so that tests can hold time still and see each delay asked for.
class PendingRequestScheduler {
public:
    using Token = quint64;
    virtual ~PendingRequestScheduler() = default;
    // Returns a token other than 0.
    virtual Token schedule(double seconds, std::function<void()> work) = 0;
    // A cancelled token's work never runs; cancelling a spent or unknown token does nothing.
    virtual void cancel(Token token) = 0;
};

// The event loop's timers.
class MainQueueScheduler : public PendingRequestScheduler {
public:
    MainQueueScheduler();
    ~MainQueueScheduler() override;
    Token schedule(double seconds, std::function<void()> work) override;
    void cancel(Token token) override;

private:
    QObject context_;
    QHash<Token, QObject*> timers_;
    Token next_ = 0;
};

// Files, command files and compress requests that arrive within a short while of each
// other are collected here and handled together once the arrivals pause: the plain files
// open one window each, or the pending compression becomes one compress request with
// everything queued as its sources. Main thread only.
//
// Command files are read, decoded and resolved on a worker, since one may name tens of
// thousands of sources; while they are, later requests wait their turn, so requests are
// always handled in the order they came.
//
// States: idle (no format, no URLs); plain files (URLs, no format); a compression without
// sources (format, no URLs); a compression with sources (both). Each arrival restarts the
// wait, and at most one flush is ever scheduled.
class PendingRequestQueue {
public:
    // The waits, in seconds.
    static constexpr double plainFilesDelay = 0.5;
    static constexpr double waitingForSourcesDelay = 1.0;
    static constexpr double stragglersDelay = 0.15;
    static constexpr double compressURLDelay = 3.0;
    // Sources one compression may collect; a command file that would pass it is refused
    // whole, and said so.
    static constexpr qsizetype maximumSources = 100000;

    // What the queue asks of the application.
    struct Actions {
        std::function<void(const QUrl&)> startSecurityScopedAccess;
        // Access that reading a command file started to its bookmarked sources: the
        // application keeps it, once per URL, until it ends.
        std::function<void(const QList<QUrl>& accessStarted)> keepSourceAccess;
        // Command files were read and the requests behind them have run: a request that
        // yielded nothing may have been all that kept Kelvra from quitting.
        std::function<void()> requestsSettled;
        // A file or a command arrived: no drop window at launch.
        std::function<void()> openRequestArrived;
        std::function<void(const QString& path)> openArchive;
        // The compression got no sources in time.
        std::function<void()> compressionGaveUp;
        std::function<void(const QString& url, const QList<QUrl>& pendingURLs,
                           requests::RequestOrigin origin)>
            handleFinderURL;
        // A command file asked for more sources than one compression takes.
        std::function<void(qsizetype requested)> tooManySources;
    };

    // `ownExecutable` (canonical) is never queued as a file.
    PendingRequestQueue(Actions actions, QString ownExecutable);
    ~PendingRequestQueue();

    // Tests hold time with their own scheduler (not owned; null restores the event loop's).
    void setScheduler(PendingRequestScheduler* scheduler);

    // The contents of command files taken when their request arrived, by path; each is
    // read from here, once, in place of its file.
    void keepTakenFiles(const QHash<QString, QByteArray>& contents);
    // Queues the plain files and reads the command files among `urls`, in its turn. When
    // nothing was queued and no compression is pending, `leftToCaller` runs: at once, or
    // once the command files have been read.
    void enqueueOpenedURLs(const QList<QUrl>& urls,
                           requests::RequestOrigin origin = requests::RequestOrigin::launch,
                           std::function<void()> leftToCaller = {});
    // Runs `request` now or, while command files of an earlier request are being read,
    // after them and after whatever else waits.
    void inTurn(std::function<void()> request);
    // Command files are being read, or requests wait for them.
    bool isBusy() const { return reading_ || !waiting_.empty(); }
    // Kelvra is ending: the command files being read and the requests waiting for them
    // are dropped.
    void dropUnreadRequests();
    // A compress request came without sources: it waits for its command file.
    void waitForCompressionSources(const QString& format,
                                   requests::RequestOrigin origin = requests::RequestOrigin::launch);
    // Replaces the scheduled flush by one `seconds` from now.
    void schedulePendingCompression(double seconds);
    // Empties the queue and acts on what it held.
    void flushPendingCompression();

    QList<QUrl> plainFileURLs(const QList<QUrl>& urls) const;

    const std::optional<QString>& pendingFinderCompressionFormat() const {
        return pendingFinderCompressionFormat_;
    }
    void setPendingFinderCompressionFormat(std::optional<QString> format) {
        pendingFinderCompressionFormat_ = std::move(format);
    }
    const QList<QUrl>& pendingFinderCompressionURLs() const { return pendingFinderCompressionURLs_; }
    bool hasScheduledFlush() const { return pendingFinderCompressionWorkItem_ != 0; }

private:
    struct CommandFile {
        QUrl url;
        // Taken on receipt, or nothing: the worker reads the file.
        std::optional<QByteArray> content;
    };
    PendingRequestScheduler& scheduler();
    void cancelScheduledFlush();
    void append(const QList<QUrl>& urls);
    void take(const QList<QUrl>& urls, requests::RequestOrigin origin,
              const std::function<void()>& leftToCaller);
    void commandFilesRead(const QList<QUrl>& urls, requests::RequestOrigin origin,
                          const std::function<void()>& leftToCaller,
                          QList<std::optional<requests::CompressionCommand>> commands);
    void queue(const QList<QUrl>& urls, requests::RequestOrigin origin,
               std::optional<requests::CompressionCommand> first, const std::function<void()>& leftToCaller);
    void runWaiting();

    Actions actions_;
    QString ownExecutable_;
    MainQueueScheduler mainQueue_;
    PendingRequestScheduler* scheduler_ = nullptr;
    std::optional<QString> pendingFinderCompressionFormat_;
    QList<QUrl> pendingFinderCompressionURLs_;
    // The same URLs, so a duplicate is found without a walk through the list.
    QSet<QUrl> pendingURLSet_;
    QHash<QString, QByteArray> takenFiles_;
    PendingRequestScheduler::Token pendingFinderCompressionWorkItem_ = 0;
    // The compression asks before it runs unless all that joined it came from the host.
    requests::RequestOrigin pendingOrigin_ = requests::RequestOrigin::fileManager;
    void join(requests::RequestOrigin origin);
    // A worker reads command files; the requests that came after them wait here.
    bool reading_ = false;
    // The answer of the read under way is to be dropped.
    bool dropRead_ = false;
    std::deque<std::function<void()>> waiting_;
    // The reading worker's answer finds the queue only while this lives.
    QObject context_;
};
