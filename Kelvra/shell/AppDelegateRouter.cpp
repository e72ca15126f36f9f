// The file manager's requests: a compress window with its sources, or a browser window
// that shows an archive and then extracts it next to itself or into a folder the user
// picks. While one request opens its window, further requests wait their turn. A request
// that any program could have made (a link, a command file) asks the user first; while
// that question is open, other such requests wait for the answer, and the file-manager
// host's own (the user's choice from its menu) go ahead.

#include "Kelvra/shell/AppDelegate.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"

#include <QFileInfo>
#include <algorithm>

namespace {

OrdaneDetailViewController* browserPage(MainWindowController* controller) {
    if (!controller)
        return nullptr;
    return qobject_cast<OrdaneDetailViewController*>(controller->mainViewController()->contentPage());
}

QUrl folderOf(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

// One folder, new ones allowed, starting beside the archive; the panel's own texts.
platform::FilePanel destinationPanel(const QString& archive) {
    platform::FilePanel panel;
    panel.kind = platform::FilePanel::Kind::Open;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.directoryURL = folderOf(archive);
    return panel;
}

// The items a question lists by path; more are counted.
constexpr qsizetype listedSources = 8;

QString sourcesList(const QList<QUrl>& sources) {
    QStringList lines;
    for (qsizetype i = 0; i < sources.size() && i < listedSources; ++i)
        lines.append(requests::displayPath(sources[i].toLocalFile()));
    if (sources.size() > listedSources)
        lines.append(texts::fill(texts::andMoreItems, sources.size() - listedSources));
    return texts::fill(texts::itemsToCompressList, lines.join(QLatin1Char('\n')));
}

QString fromAnotherProgram() {
    return texts::fill(texts::requestFromAnotherProgram, appDisplayName());
}

// A question about a request another program made: the safe answer is the default, so
// Return does not agree, and Escape cancels too.
platform::Alert requestAlert(const QString& message, const QString& informative, const QString& action) {
    platform::Alert alert(message, informative, {action, texts::cancel});
    alert.defaultButton = 1;
    return alert;
}

std::optional<platform::Alert> compressQuestion(const requests::RequestURL& url, const QList<QUrl>& pending) {
    const QList<QUrl> sources = pending.isEmpty() ? requests::compressSources(url) : pending;
    // Without sources nothing happens yet: the request waits for them.
    if (sources.isEmpty())
        return std::nullopt;
    const QString message =
        sources.size() == 1
            ? texts::fill(texts::compressItemQuestion,
                          QFileInfo(requests::displayPath(sources.first().toLocalFile())).fileName())
            : texts::fill(texts::compressItemsQuestion, sources.size());
    QStringList details{sourcesList(sources)};
    if (const std::optional<ArchiveFormat> format = formatForExtension(requests::compressFormat(url)))
        details.append(texts::fill(texts::archiveSavedWhereYouChoose,
                                   requests::displayPath(defaultArchiveName(sources, *format))));
    details.append(fromAnotherProgram());
    return requestAlert(message, details.join(QStringLiteral("\n\n")), texts::compress);
}

std::optional<platform::Alert> extractQuestion(const requests::RequestURL& url) {
    const std::optional<QString> archive = requests::archivePath(url);
    // A request that names no archive ends without a window: there is nothing to ask.
    if (!archive || requests::existsButIsNotRegularFile(*archive))
        return std::nullopt;
    const QString shown = requests::displayPath(*archive);
    const bool here = url.host == requests::extractHereHost;
    const QString where =
        here ? texts::fill(texts::archiveWillBeExtractedInto, shown, QFileInfo(shown).absolutePath())
             : texts::fill(texts::archiveWillBeExtractedIntoChosenFolder, shown);
    return requestAlert(texts::fill(texts::extractArchiveQuestion, QFileInfo(shown).fileName()),
                        where + QStringLiteral("\n\n") + fromAnotherProgram(),
                        here ? texts::extractHere.text() : texts::extractTo.text());
}

} // namespace

// The end of one accepted archive request, reached once: by the flow that finishes it, or
// at the latest when the last closure that could finish it is dropped unrun (the window
// closed while the archive opened, the folder sheet went with its window), so no request
// keeps Kelvra from quitting after its window is gone.
class AppDelegate::FinderRequestEnd {
public:
    FinderRequestEnd(AppDelegate* delegate, quint64 serial)
        : delegate_(delegate)
        , serial_(serial) {}
    ~FinderRequestEnd() { end(); }

    void end() {
        if (std::exchange(ended_, true))
            return;
        // A later request owns the flags by now.
        if (delegate_ && delegate_->finderRequestSerial_ == serial_)
            delegate_->endFinderRequest();
    }

private:
    QPointer<AppDelegate> delegate_;
    const quint64 serial_;
    bool ended_ = false;
};

// The user's answer to a request's question, given once: by the question's end, or as a
// refusal when the question goes unanswered (closed with the session).
class AppDelegate::ConsentAnswer {
public:
    ConsentAnswer(AppDelegate* delegate, QueuedFinderRequest request)
        : delegate_(delegate)
        , request_(std::move(request)) {}
    ~ConsentAnswer() { give(false); }

    void give(bool agreed) {
        if (std::exchange(answered_, true) || !delegate_)
            return;
        request_.consented = true;
        delegate_->consentDidEnd(agreed ? std::optional(request_) : std::nullopt);
    }

private:
    QPointer<AppDelegate> delegate_;
    QueuedFinderRequest request_;
    bool answered_ = false;
};

std::optional<platform::Alert> AppDelegate::requestQuestion(const requests::RequestURL& url,
                                                            const QList<QUrl>& pendingURLs) {
    if (url.host == requests::compressHost)
        return compressQuestion(url, pendingURLs);
    return extractQuestion(url);
}

std::shared_ptr<AppDelegate::FinderRequestEnd> AppDelegate::finderRequestEnd() {
    return std::make_shared<FinderRequestEnd>(this, finderRequestSerial_);
}

void AppDelegate::endFinderRequest() {
    isOpeningFinderWindow_ = false;
    // A request still waiting, or one the user is asked about, keeps Kelvra from quitting.
    isHandlingFinderURL_ = isAskingAboutRequest_ || !queuedFinderRequests_.isEmpty();
    if (!queuedFinderRequests_.isEmpty())
        platform::dispatch::main(this, [this] { runNextQueuedFinderRequest(); });
    // The request may have been all that kept a windowless Kelvra running.
    platform::dispatch::main(this, [this] { flowDidEnd(); });
}

bool AppDelegate::asksBeforeActing(const requests::RequestURL& url, requests::RequestOrigin origin) {
    // Showing an archive changes nothing, as a double-clicked one does not; everything
    // else writes, and only the file-manager host speaks for a choice the user just made.
    return origin != requests::RequestOrigin::fileManager && url.host != requests::openHost;
}

void AppDelegate::handleFinderURL(const QString& url, const QList<QUrl>& pendingURLs,
                                  requests::RequestOrigin origin) {
    handleFinderRequest({url, pendingURLs, origin, false});
}

void AppDelegate::handleFinderRequest(const QueuedFinderRequest& queued) {
    const std::optional<requests::RequestURL> request = requests::parseRequestURL(queued.url);
    if (!request || !requests::isFinderRequest(*request))
        return;
    const bool asks = !queued.consented && asksBeforeActing(*request, queued.origin);
    if (isOpeningFinderWindow_ || (asks && isAskingAboutRequest_)) {
        // Its sender was told it arrived: it runs once the request or question under way
        // has ended.
        queuedFinderRequests_.append(queued);
        return;
    }
    isOpenFileLaunch_ = true;
    hasHandledFinderURL_ = true;
    isHandlingFinderURL_ = true;
    if (QWidget* drop = fileDropWindowController_->window())
        drop->hide();
    std::optional<platform::Alert> question;
    if (asks)
        question = requestQuestion(*request, queued.pendingURLs);
    if (!question) {
        ++finderRequestSerial_;
        isOpeningFinderWindow_ = true;
        routeFinderURL(*request, queued.pendingURLs, queued.origin);
        return;
    }
    askAboutRequest(*question, queued);
}

void AppDelegate::askAboutRequest(const platform::Alert& question, const QueuedFinderRequest& queued) {
    isAskingAboutRequest_ = true;
    auto answer = std::make_shared<ConsentAnswer>(this, queued);
    platform::presenter().beginAlert(question, nullptr, [answer](const platform::AlertResult& result) {
        answer->give(result.response == platform::AlertResponse::FirstButton);
    });
}

// An agreed request goes first among those waiting, and runs once nothing else opens.
void AppDelegate::consentDidEnd(std::optional<QueuedFinderRequest> agreed) {
    isAskingAboutRequest_ = false;
    if (agreed)
        queuedFinderRequests_.prepend(*agreed);
    if (!isOpeningFinderWindow_)
        endFinderRequest();
}

void AppDelegate::routeFinderURL(const requests::RequestURL& request, const QList<QUrl>& pendingURLs,
                                 requests::RequestOrigin origin) {
    if (request.host == requests::compressHost)
        handleCompressURL(request, pendingURLs, origin);
    else if (request.host == requests::extractToHost)
        handleExtractToURL(request);
    else if (request.host == requests::extractHereHost)
        handleExtractHereURL(request);
    else
        handleOpenURL(request);
}

void AppDelegate::runNextQueuedFinderRequest() {
    // Kelvra is going (the session ends): no new window opens for what still waits.
    if (terminating_) {
        queuedFinderRequests_.clear();
        isHandlingFinderURL_ = isOpeningFinderWindow_ || isAskingAboutRequest_;
        return;
    }
    if (isOpeningFinderWindow_)
        return;
    // While a question is open, only a request that needs no answer can go.
    const auto next = std::find_if(queuedFinderRequests_.cbegin(), queuedFinderRequests_.cend(),
                                   [this](const QueuedFinderRequest& queued) {
                                       return !isAskingAboutRequest_ || !asksBeforeActing(queued);
                                   });
    if (next == queuedFinderRequests_.cend())
        return;
    const QueuedFinderRequest taken = *next;
    queuedFinderRequests_.erase(next);
    handleFinderRequest(taken);
    // One that ended at once (no archive, another scheme) or that asks makes way for the
    // one after it.
    if (!isOpeningFinderWindow_)
        runNextQueuedFinderRequest();
}

bool AppDelegate::asksBeforeActing(const QueuedFinderRequest& queued) {
    const std::optional<requests::RequestURL> request = requests::parseRequestURL(queued.url);
    return request && !queued.consented && asksBeforeActing(*request, queued.origin);
}

void AppDelegate::handleCompressURL(const requests::RequestURL& url, const QList<QUrl>& pendingURLs,
                                    requests::RequestOrigin origin) {
    const QString format = requests::compressFormat(url);
    const QList<QUrl> sources = pendingURLs.isEmpty() ? requests::compressSources(url) : pendingURLs;
    if (!sources.isEmpty()) {
        openCompressionWindow(sources, format);
        return;
    }
    // The sources follow in a command file; until then other requests may come in.
    pendingRequests().waitForCompressionSources(format, origin);
    isOpeningFinderWindow_ = false;
}

void AppDelegate::openCompressionWindow(const QList<QUrl>& sources, const QString& format) {
    if (sources.isEmpty()) {
        endFinderRequest();
        return;
    }
    QPointer<MainWindowController> controller = addMainWindow(QPointF(0, 0), AppMode::compress);
    platform::dispatch::main(this, [this, controller, sources, format] {
        auto* page = controller ? qobject_cast<CompressionDetailViewController*>(
                                      controller->mainViewController()->contentPage())
                                : nullptr;
        if (page) {
            page->addSources(sources);
            if (CompressView* view = page->compressView())
                view->selectFormat(format);
        }
        endFinderRequest();
    });
}

MainWindowController* AppDelegate::openFinderArchiveWindow(const requests::RequestURL& url, QString* path) {
    const std::optional<QString> archive = requests::archivePath(url);
    // A folder, a FIFO or a device is no archive: the reader would fail or block on it.
    if (!archive || requests::existsButIsNotRegularFile(*archive)) {
        endFinderRequest();
        return nullptr;
    }
    *path = *archive;
    MainWindowController* controller = addMainWindow(QPointF(0, 0), AppMode::ordane);
    if (!browserPage(controller)) {
        endFinderRequest();
        return nullptr;
    }
    return controller;
}

namespace {

// The page's failure report: the request ends there, and the page keeps no completion
// that a later archive opened in the same window would run.
std::function<void(int)> openFailure(const std::function<void()>& end, OrdaneDetailViewController* page) {
    return [end, page = QPointer<OrdaneDetailViewController>(page)](int) {
        if (page)
            page->archiveOpenedCompletion = nullptr;
        end();
    };
}

} // namespace

void AppDelegate::handleExtractHereURL(const requests::RequestURL& url) {
    QString path;
    MainWindowController* controller = openFinderArchiveWindow(url, &path);
    if (!controller)
        return;
    OrdaneDetailViewController* page = browserPage(controller);
    const std::shared_ptr<FinderRequestEnd> end = finderRequestEnd();
    page->archiveOpenedCompletion = [end, window = QPointer<MainWindowController>(controller),
                                     destination = folderOf(path)] {
        end->end();
        if (OrdaneDetailViewController* opened = browserPage(window))
            opened->extractAll(destination, true, false, true);
    };
    page->archiveOpenFailed = openFailure([end] { end->end(); }, page);
    page->open(QUrl::fromLocalFile(path));
}

void AppDelegate::handleExtractToURL(const requests::RequestURL& url) {
    QString path;
    MainWindowController* controller = openFinderArchiveWindow(url, &path);
    if (!controller)
        return;
    OrdaneDetailViewController* page = browserPage(controller);
    const std::shared_ptr<FinderRequestEnd> end = finderRequestEnd();
    page->archiveOpenedCompletion = [end, window = QPointer<MainWindowController>(controller), path] {
        if (!window || !window->window())
            return;
        platform::presenter().beginPanel(
            destinationPanel(path), window->window(), [end, window](const platform::PanelResult& result) {
                end->end();
                if (result.response != platform::ModalResponse::OK || result.urls.isEmpty())
                    return;
                if (OrdaneDetailViewController* opened = browserPage(window))
                    opened->extractAll(result.url(), false, true, false);
            });
    };
    page->archiveOpenFailed = openFailure([end] { end->end(); }, page);
    page->open(QUrl::fromLocalFile(path));
}

void AppDelegate::handleOpenURL(const requests::RequestURL& url) {
    QString path;
    MainWindowController* controller = openFinderArchiveWindow(url, &path);
    if (!controller)
        return;
    platform::dispatch::main(this, [this, window = QPointer<MainWindowController>(controller), path] {
        if (OrdaneDetailViewController* page = browserPage(window))
            page->open(QUrl::fromLocalFile(path));
        endFinderRequest();
    });
}
