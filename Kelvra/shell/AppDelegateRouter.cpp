// The file manager's requests: a compress window with its sources, or a browser window
// that shows an archive and then extracts it next to itself or into a folder the user
// picks. While one request opens its window, every further request URL is dropped.

#include "Kelvra/shell/AppDelegate.h"

#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"

#include <QFileInfo>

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

std::shared_ptr<AppDelegate::FinderRequestEnd> AppDelegate::finderRequestEnd() {
    return std::make_shared<FinderRequestEnd>(this, finderRequestSerial_);
}

void AppDelegate::endFinderRequest() {
    isOpeningFinderWindow_ = false;
    isHandlingFinderURL_ = false;
    // The request may have been all that kept a windowless Kelvra running.
    platform::dispatch::main(this, [this] { flowDidEnd(); });
}

void AppDelegate::handleFinderURL(const QString& url, const QList<QUrl>& pendingURLs) {
    if (isOpeningFinderWindow_)
        return;
    const std::optional<requests::RequestURL> request = requests::parseRequestURL(url);
    if (!request || !requests::isFinderRequest(*request))
        return;
    ++finderRequestSerial_;
    isOpeningFinderWindow_ = true;
    isOpenFileLaunch_ = true;
    hasHandledFinderURL_ = true;
    isHandlingFinderURL_ = true;
    if (QWidget* drop = fileDropWindowController_->window())
        drop->hide();
    if (request->host == requests::compressHost)
        handleCompressURL(*request, pendingURLs);
    else if (request->host == requests::extractToHost)
        handleExtractToURL(*request);
    else if (request->host == requests::extractHereHost)
        handleExtractHereURL(*request);
    else
        handleOpenURL(*request);
}

void AppDelegate::handleCompressURL(const requests::RequestURL& url, const QList<QUrl>& pendingURLs) {
    const QString format = requests::compressFormat(url);
    const QList<QUrl> sources = pendingURLs.isEmpty() ? requests::compressSources(url) : pendingURLs;
    if (!sources.isEmpty()) {
        openCompressionWindow(sources, format);
        return;
    }
    // The sources follow in a command file; until then other requests may come in.
    pendingRequests().waitForCompressionSources(format);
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
