// What the application is asked to open: files, command files and request URLs, and the
// pending queue that collects them for a moment.

#include "Kelvra/shell/AppDelegate.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/Log.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/Presenter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

// Kelvra's own scheme, as written: "ORDANE:" is another scheme.
bool isRequestURLText(const QString& argument) {
    return argument.startsWith(QLatin1String("ordane:"));
}

} // namespace

// Stores the content of command files in the request itself, keyed by the argument as written, so
// that handleInstanceRequest can still pass it on when the file is gone by then. Arguments that
// are not absolute paths are skipped, "file:" URLs included, and a file that cannot be read gets
// no entry.
void AppDelegate::takeRequestFiles(platform::InstanceRequest& request) {
    for (const QString& argument : std::as_const(request.arguments)) {
        if (!argument.startsWith(QLatin1Char('/')) || !requests::isCommandFile(QUrl::fromLocalFile(argument)))
            continue;
        if (std::optional<QByteArray> content = requests::readCommandFileContent(argument))
            request.takenFiles.insert(argument, *content);
    }
}

void AppDelegate::handleInstanceRequest(const platform::InstanceRequest& request) {
    // True for an empty list as well, so a launch without arguments and one with only empty
    // strings both count as a plain reopen.
    const bool namesNothing = std::all_of(request.arguments.begin(), request.arguments.end(),
                                          [](const QString& argument) { return argument.isEmpty(); });
    if (request.kind == platform::InstanceRequest::Kind::launch && namesNothing) {
        applicationShouldHandleReopen();
        return;
    }
    // Must come before handleOpenRequest, which may queue the very paths this content belongs to.
    pendingRequests().keepTakenFiles(request.takenFiles);
    // The origin decides about consent later: asksBeforeActing lets a fileManager request go
    // ahead, while a launch request is asked about unless it only shows an archive.
    handleOpenRequest(request.arguments, request.kind == platform::InstanceRequest::Kind::handOver
                                             ? requests::RequestOrigin::fileManager
                                             : requests::RequestOrigin::launch);
}

void AppDelegate::applicationShouldHandleReopen() {
    if (terminating_)
        return;
    // A request in hand owns the drop window's closing: Kelvra only comes forward.
    if (hasPendingRequest()) {
        if (!mainWindowControllers_.isEmpty())
            mainWindowControllers_.last()->showWindow();
        return;
    }
    if (fileDropWindowController_->isVisible())
        fileDropWindowController_->showWindow();
    else
        presentFileDropWindow();
}

void AppDelegate::handleOpenRequest(const QStringList& arguments, requests::RequestOrigin origin) {
    QStringList files;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (isRequestURLText(argument)) {
            routeURLEvent(argument, origin);
        } else if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        } else if (argument.startsWith(QLatin1Char('/'))) {
            files.append(argument);
        } else {
            platform::log::line(
                QStringLiteral("Request not handled: %1").arg(platform::log::withoutQuery(argument)));
        }
    }
    // Read before this returns: the sender deletes a command file once it hears back.
    if (!files.isEmpty())
        openRequestedFiles(files, origin);
}

void AppDelegate::openRequestedFiles(const QStringList& paths, requests::RequestOrigin origin) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
        startSecurityScopedAccess(urls.last());
    }
    enqueueOpenedURLs(urls, origin);
}

// True says only that the file was taken in, not that it could be opened.
bool AppDelegate::application(const QString& openFile) {
    application(QStringList{openFile});
    return true;
}

void AppDelegate::application(const QStringList& openFiles) {
    QList<QUrl> urls;
    for (const QString& path : openFiles) {
        urls.append(QUrl::fromLocalFile(path));
        startSecurityScopedAccess(urls.last());
    }
    // The closure handles what the queue leaves to the caller; special files are passed over
    // there, so none is opened as an archive.
    enqueueOpenedURLs(urls, requests::RequestOrigin::launch, [this, openFiles] {
        for (const QString& path : openFiles)
            if (!requests::isSpecialFile(path))
                openArchive(path);
    });
}

void AppDelegate::application(const QList<QUrl>& openURLs) {
    for (const QUrl& url : openURLs)
        if (url.isLocalFile())
            startSecurityScopedAccess(url);
    // Request URLs of a delivery that queued something are not routed.
    enqueueOpenedURLs(openURLs, requests::RequestOrigin::launch, [this, openURLs] {
        for (const QUrl& url : openURLs)
            if (url.scheme() == requests::ordaneScheme)
                handleFinderURL(url.toString(QUrl::FullyEncoded), {});
    });
}

void AppDelegate::handleGetURLEvent(const QString& event) {
    routeURLEvent(event, requests::RequestOrigin::launch);
}

void AppDelegate::routeURLEvent(const QString& event, requests::RequestOrigin origin) {
    // Parsed only as a check, so that foreign or malformed text takes no turn in the queue; the
    // text itself travels on and is parsed again in handleFinderRequest.
    const std::optional<requests::RequestURL> url = requests::parseRequestURL(event);
    if (!url || url->scheme != requests::ordaneScheme)
        return;
    // After the command files that came before it, once they have been read.
    platform::dispatch::main(this, [this, text = event, origin] {
        pendingRequests().inTurn([this, text, origin] { handleFinderURL(text, {}, origin); });
    });
}

// Holds at most one access per URL, however often the same file is opened. A refused start is not
// recorded, so the next request for that URL tries again.
void AppDelegate::startSecurityScopedAccess(const QUrl& url) {
    if (activeSecurityScopedURLSet_.contains(url))
        return;
    if (platform::startAccessingSecurityScopedResource(url.toLocalFile())) {
        activeSecurityScopedURLSet_.insert(url);
        activeSecurityScopedURLs_.append(url);
    }
}

// Takes over accesses that were already started elsewhere, leaving one start per URL. For a new
// URL listed twice, the first is recorded and the second is stopped at once.
void AppDelegate::keepSecurityScopedAccess(const QList<QUrl>& accessStarted) {
    for (const QUrl& url : accessStarted) {
        if (activeSecurityScopedURLSet_.contains(url)) {
            // Already held once: the access just started is one too many.
            platform::stopAccessingSecurityScopedResource(url.toLocalFile());
            continue;
        }
        activeSecurityScopedURLSet_.insert(url);
        activeSecurityScopedURLs_.append(url);
    }
}

QList<QUrl> AppDelegate::plainFileURLs(const QList<QUrl>& urls) {
    return pendingRequests().plainFileURLs(urls);
}

void AppDelegate::enqueueOpenedURLs(const QList<QUrl>& urls, requests::RequestOrigin origin,
                                    std::function<void()> leftToCaller) {
    pendingRequests().enqueueOpenedURLs(urls, origin, std::move(leftToCaller));
}

QUrl AppDelegate::resolveCommandSource(const FinderCompressionCommand::Source& source, const QUrl&) {
    // Bookmarks name the item itself, so the command file's place adds nothing.
    QList<QUrl> accessStarted;
    const QUrl url = requests::resolveCommandSource(source, &accessStarted);
    // Without this hand-over, the accesses begun while resolving would have no record here to
    // balance them by.
    keepSecurityScopedAccess(accessStarted);
    return url;
}

void AppDelegate::schedulePendingCompression(double after) {
    pendingRequests().schedulePendingCompression(after);
}

void AppDelegate::flushPendingCompression() {
    pendingRequests().flushPendingCompression();
}

// Builds the queue on first use. Its callbacks capture this delegate, so the queue must not
// outlive it, and they are the queue's way back to windows, flags and alerts.
PendingRequestQueue& AppDelegate::pendingRequests() {
    if (!pendingRequests_) {
        PendingRequestQueue::Actions actions;
        actions.startSecurityScopedAccess = [this](const QUrl& url) { startSecurityScopedAccess(url); };
        actions.keepSourceAccess = [this](const QList<QUrl>& accessStarted) {
            keepSecurityScopedAccess(accessStarted);
        };
        // Posted instead of called directly, so the queue's own call returns before flowDidEnd
        // runs.
        actions.requestsSettled = [this] { platform::dispatch::main(this, [this] { flowDidEnd(); }); };
        // The same two flags handleFinderRequest sets; pendingCompressionGaveUp takes them back
        // when no sources come.
        actions.openRequestArrived = [this] {
            isOpenFileLaunch_ = true;
            hasHandledFinderURL_ = true;
        };
        actions.openArchive = [this](const QString& path) { openArchive(path); };
        actions.compressionGaveUp = [this] { pendingCompressionGaveUp(); };
        actions.tooManySources = [](qsizetype requested) {
            platform::presenter().beginAlert(
                platform::Alert(texts::tooManyItemsToCompress,
                                texts::fill(texts::tooManyItemsDetail, requested,
                                            PendingRequestQueue::maximumSources),
                                {texts::ok}),
                nullptr, {});
        };
        // The origin is passed along so that a request that waited in the queue still meets the
        // consent rule of its sender.
        actions.handleFinderURL = [this](const QString& url, const QList<QUrl>& pending,
                                         requests::RequestOrigin origin) {
            handleFinderURL(url, pending, origin);
        };
        // Symbolic links are resolved here, so the queue compares or uses the real path; Qt
        // returns an empty string if the file does not exist.
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        pendingRequests_ = std::make_unique<PendingRequestQueue>(std::move(actions), executable);
    }
    return *pendingRequests_;
}

// Ends a compression whose sources did not arrive. handleCompressURL clears isOpeningFinderWindow_
// while it waits but leaves isHandlingFinderURL_ set, so this path has to see that the latter is
// cleared.
void AppDelegate::pendingCompressionGaveUp() {
    hasHandledFinderURL_ = false;
    isOpenFileLaunch_ = false;
    showFileDropWindow();
    // A shown drop window ends the request when it closes; without one nothing else
    // would, and quitting would stay refused. A request that is opening its window now
    // is another one, and keeps its flag.
    if (!fileDropWindowController_->isVisible() && !isOpeningFinderWindow_)
        isHandlingFinderURL_ = false;
}
