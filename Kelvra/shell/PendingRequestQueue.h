#pragma once

#include "Kelvra/shell/RequestReaders.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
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
        std::function<QUrl(const FinderCompressionCommand::Source&, const QUrl& commandFile)>
            resolveCommandSource;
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
    // Queues the plain files and reads the command files among `urls`. True when it
    // queued something or a compression is pending; false when it left all to its caller.
    bool enqueueOpenedURLs(const QList<QUrl>& urls,
                           requests::RequestOrigin origin = requests::RequestOrigin::launch);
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
    PendingRequestScheduler& scheduler();
    void cancelScheduledFlush();
    void append(const QList<QUrl>& urls);
    std::optional<requests::CompressionCommand> readCommand(const QUrl& url);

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
};
