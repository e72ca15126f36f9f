#include "Kelvra/shell/PendingRequestQueue.h"

#include "Platform/Core/Log.h"

#include <QTimer>

#include <cmath>

MainQueueScheduler::MainQueueScheduler() = default;

MainQueueScheduler::~MainQueueScheduler() = default;

PendingRequestScheduler::Token MainQueueScheduler::schedule(double seconds, std::function<void()> work) {
    const Token token = ++next_;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, timer, work = std::move(work)] {
        timers_.remove(token);
        timer->deleteLater();
        work();
    });
    timers_.insert(token, timer);
    timer->start(static_cast<int>(std::lround(seconds * 1000)));
    return token;
}

void MainQueueScheduler::cancel(Token token) {
    if (QObject* timer = timers_.take(token))
        delete timer;
}

PendingRequestQueue::PendingRequestQueue(Actions actions, QString ownExecutable)
    : actions_(std::move(actions))
    , ownExecutable_(std::move(ownExecutable)) {}

PendingRequestQueue::~PendingRequestQueue() {
    cancelScheduledFlush();
}

void PendingRequestQueue::setScheduler(PendingRequestScheduler* scheduler) {
    cancelScheduledFlush();
    scheduler_ = scheduler;
}

PendingRequestScheduler& PendingRequestQueue::scheduler() {
    return scheduler_ ? *scheduler_ : mainQueue_;
}

QList<QUrl> PendingRequestQueue::plainFileURLs(const QList<QUrl>& urls) const {
    return requests::plainFileURLs(urls, ownExecutable_);
}

void PendingRequestQueue::join(requests::RequestOrigin origin) {
    if (origin == requests::RequestOrigin::launch)
        pendingOrigin_ = origin;
}

void PendingRequestQueue::keepTakenFiles(const QHash<QString, QByteArray>& contents) {
    takenFiles_.insert(contents);
}

std::optional<requests::CompressionCommand> PendingRequestQueue::readCommand(const QUrl& url) {
    const std::optional<QByteArray> taken = takenFiles_.contains(url.toLocalFile())
                                                ? std::optional(takenFiles_.take(url.toLocalFile()))
                                                : std::nullopt;
    auto command = requests::readCommandFile(
        url,
        [this, &url](const FinderCompressionCommand::Source& source) {
            return actions_.resolveCommandSource(source, url);
        },
        taken);
    if (!command)
        return command;
    const qsizetype total = pendingFinderCompressionURLs_.size() + command->sources.size();
    if (total > maximumSources) {
        platform::log::line(QStringLiteral("Command file refused: %1 sources").arg(total));
        if (actions_.tooManySources)
            actions_.tooManySources(total);
        return std::nullopt;
    }
    return command;
}

bool PendingRequestQueue::enqueueOpenedURLs(const QList<QUrl>& urls, requests::RequestOrigin origin) {
    std::optional<requests::CompressionCommand> first;
    for (const QUrl& url : urls) {
        if (!requests::isCommandFile(url))
            continue;
        // Every file is read, so the access its bookmarks start is taken, yet only the
        // first one that yields a command counts.
        auto command = readCommand(url);
        if (command && !first)
            first = std::move(command);
    }
    const QList<QUrl> plain = plainFileURLs(urls);
    if (first) {
        pendingFinderCompressionFormat_ = first->format;
        cancelScheduledFlush();
        actions_.openRequestArrived();
    } else if (!pendingFinderCompressionFormat_ && plain.isEmpty()) {
        return false;
    }
    join(origin);
    append(plain);
    if (first)
        append(first->sources);
    double delay = plainFilesDelay;
    if (pendingFinderCompressionFormat_)
        delay = pendingFinderCompressionURLs_.isEmpty() ? waitingForSourcesDelay : stragglersDelay;
    schedulePendingCompression(delay);
    return true;
}

void PendingRequestQueue::append(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (!pendingURLSet_.contains(url)) {
            pendingURLSet_.insert(url);
            pendingFinderCompressionURLs_.append(url);
        }
}

void PendingRequestQueue::waitForCompressionSources(const QString& format, requests::RequestOrigin origin) {
    join(origin);
    pendingFinderCompressionFormat_ = format;
    schedulePendingCompression(compressURLDelay);
}

void PendingRequestQueue::schedulePendingCompression(double seconds) {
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
    if (urls.isEmpty()) {
        actions_.compressionGaveUp();
        return;
    }
    actions_.handleFinderURL(requests::compressRequestURL(*format), urls, origin);
}
