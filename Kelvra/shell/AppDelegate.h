#pragma once

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/shell/FileDropWindowController.h"
#include "Kelvra/shell/MainWindowController.h"
#include "Kelvra/shell/PendingRequestQueue.h"
#include "Kelvra/shell/RequestReaders.h"
#include "Kelvra/engine/RunningWork.h"
#include "Platform/Ui/PreferencesWindow.h"
#include "Platform/Ui/Presenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class FileTypeRegister;
class GeneralPreferencesViewController;
class ZPExtractArchiveProgressWindowController;

namespace platform {
class Updater;
struct InstanceRequest;
} // namespace platform

// The application's one delegate: start-up, the main windows, the drop window, the
// preferences window and the rules by which Kelvra agrees to quit. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Replies to a quit request.
    enum class TerminateReply { terminateCancel = 0, terminateNow = 1 };

    // What differs between the running program and a test of the shell.
    struct Options {
        // From the end of the launch to the drop window, unless something arrived.
        int fileDropWindowDelay = 3000;
        // Ends the process's event loop once a quit is decided; the default exits it with 0.
        std::function<void()> quitApplication;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch
    void applicationDidFinishLaunching();
    virtual void didFinishLaunching();
    // An installed, unsandboxed Kelvra registers its file-manager extension on a worker;
    // returns at once.
    virtual void registerFinderExtension();
    void showFileDropWindowIfIdle();
    void showFileDropWindow();
    // Shows the drop window whatever else is open (nothing when it shows already).
    void presentFileDropWindow();
    // A later start with nothing to open, as activating the application's icon: Kelvra
    // comes forward with its drop window.
    void applicationShouldHandleReopen();
    // The offer to become the default opener, shown over the drop window unless the user
    // asked not to be reminded or Kelvra already is the default opener.
    virtual void showDefaultHandlerPromptIfNeeded();

    // Requests handed to the application: the command line of this start, or of a later
    // start passed on by the instance channel; `origin` tells the file-manager host's own
    // hand-over from anything else. Each is one delivery: its `ordane` URLs take
    // the URL event's road, its files one `application(openURLs)` call.
    void handleOpenRequest(const QStringList& arguments,
                           requests::RequestOrigin origin = requests::RequestOrigin::launch);
    // The instance channel's handler: this start's own request and those of later starts.
    void handleInstanceRequest(const platform::InstanceRequest& request);
    // The channel's receiver: takes the command files of a request on receipt, since the
    // file-manager host removes a command file as soon as it hears back.
    static void takeRequestFiles(platform::InstanceRequest& request);

    // Main windows
    virtual bool openArchive(const QString& path);
    // Direct extraction (AppDelegateDirectExtraction.cpp): each archive is extracted into
    // its own folder, one after another with the one reader; Kelvra quits once the last
    // has ended.
    virtual void extractDirectly(const QString& path);
    void runDirectExtraction(bool granted, const QString& archiveURL, const QUrl& destination);
    void directExtractionDidFinish(qint32 code);
    void finishDirectExtraction(qint32 code);
    // Stops the running direct extraction and drops the archives waiting for it.
    void stopDirectExtractions();
    ZPExtractArchiveProgressWindowController* extractArchiveProgressWindowController() const;
    const std::shared_ptr<ZPExtractArchive>& ordaner() const { return ordaner_; }
    bool isDirectExtractionRunning() const { return directExtractionWork_.isActive(); }
    // Creates, lists, connects and shows a main window.
    MainWindowController* addMainWindow(QPointF origin, AppMode mode);

    // Quitting
    // Kelvra's own quit request (the Quit item, the last window's closing): the rules of
    // `shouldTerminate` decide, and a granted quit stops running work and waits for the
    // stop.
    void terminate();
    TerminateReply shouldTerminate();
    // The session ends (SIGTERM, SIGINT, logout): never refused; windows close, work
    // stops.
    void terminateForSession();
    void applicationWillTerminate();
    virtual void stopSecurityScopedAccess();
    // Called when a flow ends: with no window left and nothing pending, Kelvra asks to
    // quit, since the desktop offers no other way to end a windowless program.
    void flowDidEnd();
    RunningWork& runningWork() { return RunningWork::shared(); }

    void preference_clickWithSender();

    // State that the rules read.
    const QList<platform::WindowController*>& mainWindowControllers() const { return mainWindowControllers_; }
    FileDropWindowController* fileDropWindowController() const { return fileDropWindowController_; }
    // Default-opener registration; lent to the drop window.
    FileTypeRegister* fileTypeRegister() const { return fileTypeRegister_; }
    platform::PreferencesWindowController* preferencesWindowController() const {
        return preferencesWindowController_;
    }
    GeneralPreferencesViewController* generalPreferencesViewController() const {
        return generalPreferencesViewController_;
    }
    // The General pane's "Check Now" reaches the updater through here.
    platform::Updater* updaterController() const { return updaterController_; }
    bool isOpenFileLaunch() const { return isOpenFileLaunch_; }
    void setIsOpenFileLaunch(bool value) { isOpenFileLaunch_ = value; }
    bool hasHandledFinderURL() const { return hasHandledFinderURL_; }
    void setHasHandledFinderURL(bool value) { hasHandledFinderURL_ = value; }
    bool isHandlingFinderURL() const { return isHandlingFinderURL_; }
    void setIsHandlingFinderURL(bool value) { isHandlingFinderURL_ = value; }
    bool isOpeningFinderWindow() const { return isOpeningFinderWindow_; }
    void setIsOpeningFinderWindow(bool value) { isOpeningFinderWindow_ = value; }
    std::optional<QString> pendingFinderCompressionFormat() const {
        return pendingRequests_ ? pendingRequests_->pendingFinderCompressionFormat() : std::nullopt;
    }
    void setPendingFinderCompressionFormat(std::optional<QString> format) {
        pendingRequests().setPendingFinderCompressionFormat(std::move(format));
    }
    bool isTerminating() const { return terminating_; }

    // --- Open requests, the pending queue and the file manager's requests (the router).
    using FinderCompressionCommand = ::FinderCompressionCommand;
    // The system's ways in: one opened file, several, URLs (file URLs and request URLs),
    // and a URL event carrying the text of one request URL.
    bool application(const QString& openFile);
    void application(const QStringList& openFiles);
    void application(const QList<QUrl>& openURLs);
    void handleGetURLEvent(const QString& event);
    void startSecurityScopedAccess(const QUrl& url);
    QList<QUrl> plainFileURLs(const QList<QUrl>& urls);
    // Queues what it can in its turn; `leftToCaller` runs once it is known that nothing was
    // queued and no compression is pending (after the command files have been read).
    void enqueueOpenedURLs(const QList<QUrl>& urls,
                           requests::RequestOrigin origin = requests::RequestOrigin::launch,
                           std::function<void()> leftToCaller = {});
    QUrl resolveCommandSource(const FinderCompressionCommand::Source& source, const QUrl& commandFile);
    // Records access started elsewhere (by a worker) until Kelvra ends; a URL already
    // recorded has the extra access stopped.
    void keepSecurityScopedAccess(const QList<QUrl>& accessStarted);
    void schedulePendingCompression(double after);
    void flushPendingCompression();
    PendingRequestQueue& pendingRequests();
    const QList<QUrl>& activeSecurityScopedURLs() const { return activeSecurityScopedURLs_; }
    // The router: a request URL as written, and the sources the pending queue collected.
    // A request that arrives while another one is opening runs after it.
    void handleFinderURL(const QString& url, const QList<QUrl>& pendingURLs,
                         requests::RequestOrigin origin = requests::RequestOrigin::launch);
    // The one rule for which requests ask the user before Kelvra acts on them.
    static bool asksBeforeActing(const requests::RequestURL& url, requests::RequestOrigin origin);
    // `origin` goes with a compression that waits for its sources, so that the compression
    // they complete asks unless every part of it came from the file-manager host.
    void handleCompressURL(const requests::RequestURL& url, const QList<QUrl>& pendingURLs,
                           requests::RequestOrigin origin = requests::RequestOrigin::launch);
    void openCompressionWindow(const QList<QUrl>& sources, const QString& format);
    void handleExtractToURL(const requests::RequestURL& url);
    void handleExtractHereURL(const requests::RequestURL& url);
    void handleOpenURL(const requests::RequestURL& url);

private:
    class FinderRequestEnd;
    struct QueuedFinderRequest {
        QString url;
        QList<QUrl> pendingURLs;
        requests::RequestOrigin origin;
        // The user agreed to it: it does not ask again.
        bool consented = false;
    };
    class ConsentAnswer;
    void handleFinderRequest(const QueuedFinderRequest& queued);
    static bool asksBeforeActing(const QueuedFinderRequest& queued);
    void askAboutRequest(const platform::Alert& question, const QueuedFinderRequest& queued);
    void consentDidEnd(std::optional<QueuedFinderRequest> agreed);
    // A request's question is open; it lets through only requests that need no answer.
    bool isAskingAboutRequest_ = false;
    // What the user is asked before a request acts: what it does and with which paths; none
    // when the request has nothing to act on yet.
    static std::optional<platform::Alert> requestQuestion(const requests::RequestURL& url,
                                                          const QList<QUrl>& pendingURLs);
    void routeFinderURL(const requests::RequestURL& request, const QList<QUrl>& pendingURLs,
                        requests::RequestOrigin origin);
    void runNextQueuedFinderRequest();
    void routeURLEvent(const QString& event, requests::RequestOrigin origin);
    void openRequestedFiles(const QStringList& paths, requests::RequestOrigin origin);
    QList<QueuedFinderRequest> queuedFinderRequests_;
    // The browser window of an archive request, or null (the request then ended) when the
    // URL names no archive.
    MainWindowController* openFinderArchiveWindow(const requests::RequestURL& url, QString* path);
    std::shared_ptr<FinderRequestEnd> finderRequestEnd();
    void endFinderRequest();
    void pendingCompressionGaveUp();
    std::unique_ptr<PendingRequestQueue> pendingRequests_;
    // Counts accepted requests, so a late end of one never ends the next.
    quint64 finderRequestSerial_ = 0;

public slots:
    void windowWillClose(platform::WindowController* controller);

signals:
    // Kelvra is ending: it takes no more requests, and quits once its running work is done.
    void quitGranted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dropWindowWillClose(FileDropWindowController* controller);
    void finishTermination();
    bool hasVisibleWindow() const;
    bool hasPendingRequest() const;

    Options options_;

    // Fields in the order they are made.
    QPointer<platform::PreferencesWindowController> preferencesWindowController_;
    FileDropWindowController* fileDropWindowController_ = nullptr;
    QPointer<ZPExtractArchiveProgressWindowController> extractArchiveProgressWindowController_;
    std::shared_ptr<ZPExtractArchive> ordaner_;
    FileTypeRegister* fileTypeRegister_ = nullptr;
    bool isOpenFileLaunch_ = false;
    bool hasHandledFinderURL_ = false;
    bool isHandlingFinderURL_ = false;
    bool isOpeningFinderWindow_ = false;
    QList<QUrl> activeSecurityScopedURLs_;
    // The same URLs, so that a command file of many sources is no walk through the list each.
    QSet<QUrl> activeSecurityScopedURLSet_;
    QList<platform::WindowController*> mainWindowControllers_;
    GeneralPreferencesViewController* generalPreferencesViewController_ = nullptr;
    platform::Updater* updaterController_ = nullptr;

    // Direct extractions waiting for the one running; the whole queue is one running work.
    QStringList directExtractionQueue_;
    RunningWork::Token directExtractionWork_;
    bool directExtractionActive_ = false;
    // The running archive has reported its result.
    bool directRunReported_ = false;
    // The queue was stopped; what still ends of it ends without an alert.
    bool directExtractionStopped_ = false;
    // No other window was open when the running queue began.
    bool directExtractionQuits_ = true;
    void startNextDirectExtraction();
    void endDirectExtraction();
    // The launch's drop-window timer has not fired yet.
    bool launchTimerPending_ = false;
    bool terminating_ = false;
    bool quitWhenDrained_ = false;
    bool flowCheckQueued_ = false;
};
