/*
 * Gathers files and compression commands that arrive in pieces and passes them on as one request
 * once a wait has run out. enqueueOpenedURLs() leads to take(), which sends command files to a
 * worker and gets them back in commandFilesRead(); requests without command files go straight to
 * queue(). That joins files, format and origin and starts the wait again, and
 * flushPendingCompression() empties this state and acts on it. One read runs at a time, and
 * requests that come meanwhile wait in `waiting_`. The worker itself touches none of the queue's
 * state.
 */
#include "Kelvra/shell/PendingRequestQueue.h"

#include "Kelvra/engine/RunningWork.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/Log.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

MainQueueScheduler::MainQueueScheduler() = default;

MainQueueScheduler::~MainQueueScheduler() = default;

PendingRequestScheduler::Token MainQueueScheduler::schedule(double seconds, std::function<void()> work) {
    // cancelScheduledFlush() takes 0 to mean that nothing is scheduled, so a scheduler must not
    // hand out 0.
    const Token token = ++next_;
    // As children of the context, timers still running are deleted with the scheduler and their
    // work is never run.
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, timer, work = std::move(work)] {
        // The token is forgotten before the work runs: a flush begins by cancelling its own token,
        // which must not delete the timer whose signal is still being delivered. For the same
        // reason the timer is deleted later.
        timers_.remove(token);
        timer->deleteLater();
        work();
    });
    timers_.insert(token, timer);
    // Rounded to the nearest millisecond: 0.0016 seconds gives 2, where a plain cast would give 1.
    timer->start(static_cast<int>(std::lround(seconds * 1000)));
    return token;
}

void MainQueueScheduler::cancel(Token token) {
    // A token that has fired or is unknown yields null, so cancelling it does nothing.
    if (QObject* timer = timers_.take(token))
        delete timer;
}

// tooManySources and requestsSettled may be left empty; the other actions are called without a
// test and must be set.
PendingRequestQueue::PendingRequestQueue(Actions actions, QString ownExecutable)
    : actions_(std::move(actions))
    , ownExecutable_(std::move(ownExecutable)) {}

PendingRequestQueue::~PendingRequestQueue() {
    // A scheduler set from outside can outlive the queue, and the scheduled work holds `this`.
    cancelScheduledFlush();
}

void PendingRequestQueue::setScheduler(PendingRequestScheduler* scheduler) {
    // A token means something only to the scheduler that gave it, so the flush is cancelled before
    // the change. It is not scheduled again here.
    cancelScheduledFlush();
    scheduler_ = scheduler;
}

PendingRequestScheduler& PendingRequestQueue::scheduler() {
    return scheduler_ ? *scheduler_ : mainQueue_;
}

QList<QUrl> PendingRequestQueue::plainFileURLs(const QList<QUrl>& urls) const {
    return requests::plainFileURLs(urls, ownExecutable_);
}

// A launch marks the whole batch: once one piece came from it, later pieces with another origin
// change nothing until the flush resets it.
void PendingRequestQueue::join(requests::RequestOrigin origin) {
    if (origin == requests::RequestOrigin::launch)
        pendingOrigin_ = origin;
}

// Contents are kept by path, newer ones replacing older, and take() uses each only once.
void PendingRequestQueue::keepTakenFiles(const QHash<QString, QByteArray>& contents) {
    takenFiles_.insert(contents);
}

void PendingRequestQueue::inTurn(std::function<void()> request) {
    if (isBusy()) {
        waiting_.push_back(std::move(request));
        return;
    }
    request();
}

void PendingRequestQueue::runWaiting() {
    // Stops as soon as one of them starts a read of its own; the rest wait for that one.
    while (!reading_ && !waiting_.empty()) {
        // Taken off the queue before it runs, since the request may change the queue itself.
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
}

void PendingRequestQueue::dropUnreadRequests() {
    waiting_.clear();
    // A read under way is not interrupted; its result is thrown away when it arrives. Files and a
    // format already pending stay.
    dropRead_ = reading_;
}

void PendingRequestQueue::enqueueOpenedURLs(const QList<QUrl>& urls, requests::RequestOrigin origin,
                                            std::function<void()> leftToCaller) {
    inTurn(
        [this, urls, origin, leftToCaller = std::move(leftToCaller)] { take(urls, origin, leftToCaller); });
}

void PendingRequestQueue::take(const QList<QUrl>& urls, requests::RequestOrigin origin,
                               const std::function<void()>& leftToCaller) {
    QList<CommandFile> files;
    for (const QUrl& url : urls) {
        if (!requests::isCommandFile(url))
            continue;
        const QString path = url.toLocalFile();
        files.append(
            {url, takenFiles_.contains(path) ? std::optional(takenFiles_.take(path)) : std::nullopt});
    }
    if (files.isEmpty()) {
        queue(urls, origin, std::nullopt, leftToCaller);
        return;
    }
    // Whatever the files hold, the wait starts again once they have been read.
    reading_ = true;
    cancelScheduledFlush();
    // The worker gets plain values and answers through the application object; a quit
    // waits for it.
    auto work =
        std::make_shared<RunningWork::Token>(RunningWork::shared().begin(QStringLiteral("command files")));
    // Becomes null when the queue is destroyed. The answer tests it before it touches `this`.
    QPointer<QObject> context(&context_);
    platform::dispatch::global([this, context, work, files, urls, origin, leftToCaller] {
        QList<std::optional<requests::CompressionCommand>> commands;
        QList<QUrl> accessStarted;
        for (const CommandFile& file : files)
            commands.append(requests::readCommandFile(
                file.url,
                [&accessStarted](const FinderCompressionCommand::Source& source) {
                    return requests::resolveCommandSource(source, &accessStarted);
                },
                file.content));
        platform::dispatch::main(nullptr, [this, context, urls, origin, leftToCaller, accessStarted,
                                           commands = std::move(commands)]() mutable {
            if (!context) {
                // With the queue gone nobody else would end the access the worker started, so it
                // ends here.
                for (const QUrl& url : std::as_const(accessStarted))
                    platform::stopAccessingSecurityScopedResource(url.toLocalFile());
                return;
            }
            // Handed over before the commands are looked at, so access has a keeper even when the
            // read is dropped or a command refused.
            actions_.keepSourceAccess(accessStarted);
            commandFilesRead(urls, origin, leftToCaller, std::move(commands));
        });
        work->release();
    });
}

void PendingRequestQueue::commandFilesRead(const QList<QUrl>& urls, requests::RequestOrigin origin,
                                           const std::function<void()>& leftToCaller,
                                           QList<std::optional<requests::CompressionCommand>> commands) {
    // Cleared first, as runWaiting() runs nothing while a read is marked.
    reading_ = false;
    if (std::exchange(dropRead_, false)) {
        runWaiting();
        return;
    }
    // Every file was read, so the access its bookmarks started is kept, yet only the first
    // one that yields a command counts.
    std::optional<requests::CompressionCommand> first;
    for (std::optional<requests::CompressionCommand>& command : commands) {
        if (!command)
            continue;
        // Counted before duplicates are removed: 3 pending files and a command with 4, one of them
        // shared, make 7, though only 6 would be kept. A refused command does not stop a later one
        // from being used.
        const qsizetype total = pendingFinderCompressionURLs_.size() + command->sources.size();
        if (total > maximumSources) {
            platform::log::line(QStringLiteral("Command file refused: %1 sources").arg(total));
            if (actions_.tooManySources)
                actions_.tooManySources(total);
            continue;
        }
        if (!first)
            first = std::move(command);
    }
    queue(urls, origin, std::move(first), leftToCaller);
    runWaiting();
    if (!isBusy() && actions_.requestsSettled)
        actions_.requestsSettled();
}

void PendingRequestQueue::queue(const QList<QUrl>& urls, requests::RequestOrigin origin,
                                std::optional<requests::CompressionCommand> first,
                                const std::function<void()>& leftToCaller) {
    const QList<QUrl> plain = plainFileURLs(urls);
    if (first) {
        pendingFinderCompressionFormat_ = first->format;
        cancelScheduledFlush();
        actions_.openRequestArrived();
    } else if (!pendingFinderCompressionFormat_ && plain.isEmpty()) {
        // A read may have held back the flush of files that came before.
        if (!pendingFinderCompressionURLs_.isEmpty() && !hasScheduledFlush())
            schedulePendingCompression(plainFilesDelay);
        if (leftToCaller)
            leftToCaller();
        return;
    }
    join(origin);
    append(plain);
    if (first && pendingFinderCompressionURLs_.isEmpty()) {
        // Found on the worker each once already: taken as they are, with no walk here.
        pendingFinderCompressionURLs_ = std::move(first->sources);
        pendingURLSet_ = std::move(first->sourceSet);
    } else if (first) {
        append(first->sources);
    }
    // Without a format the plain-file wait applies. With one, the wait depends on the files: none
    // yet means waiting for sources, one or more means waiting only for stragglers.
    double delay = plainFilesDelay;
    if (pendingFinderCompressionFormat_)
        delay = pendingFinderCompressionURLs_.isEmpty() ? waitingForSourcesDelay : stragglersDelay;
    schedulePendingCompression(delay);
}

void PendingRequestQueue::append(const QList<QUrl>& urls) {
    pendingURLSet_.reserve(pendingURLSet_.size() + urls.size());
    for (const QUrl& url : urls)
        if (!pendingURLSet_.contains(url)) {
            pendingURLSet_.insert(url);
            pendingFinderCompressionURLs_.append(url);
        }
}

// Replaces a format already pending and keeps the files, so plain files that came just before are
// compressed instead of opened.
void PendingRequestQueue::waitForCompressionSources(const QString& format, requests::RequestOrigin origin) {
    join(origin);
    pendingFinderCompressionFormat_ = format;
    schedulePendingCompression(compressURLDelay);
}

void PendingRequestQueue::schedulePendingCompression(double seconds) {
    // At most one flush is scheduled, so each new piece restarts the wait instead of adding a
    // second one.
    cancelScheduledFlush();
    pendingFinderCompressionWorkItem_ = scheduler().schedule(seconds, [this] { flushPendingCompression(); });
}

void PendingRequestQueue::cancelScheduledFlush() {
    if (pendingFinderCompressionWorkItem_ == 0)
        return;
    scheduler().cancel(pendingFinderCompressionWorkItem_);
    pendingFinderCompressionWorkItem_ = 0;
}

void PendingRequestQueue::flushPendingCompression() {
    cancelScheduledFlush();
    // The read under way schedules the flush anew once it has added what it found.
    if (reading_)
        return;
    // The state is emptied before any action runs, so whatever an action adds belongs to a new
    // batch.
    const std::optional<QString> format = std::exchange(pendingFinderCompressionFormat_, std::nullopt);
    const QList<QUrl> urls = std::exchange(pendingFinderCompressionURLs_, {});
    const requests::RequestOrigin origin =
        std::exchange(pendingOrigin_, requests::RequestOrigin::fileManager);
    pendingURLSet_.clear();
    if (!format) {
        for (const QUrl& url : urls) {
            const QString path = url.toLocalFile();
            // A missing file goes on: the browser reports it.
            if (requests::isSpecialFile(path))
                platform::log::line(QStringLiteral("Not an archive file, not opened: %1").arg(path));
            else
                actions_.openArchive(path);
        }
        return;
    }
    // A format arrived but no file followed within the wait.
    if (urls.isEmpty()) {
        actions_.compressionGaveUp();
        return;
    }
    actions_.handleFinderURL(requests::compressRequestURL(*format), urls, origin);
}
