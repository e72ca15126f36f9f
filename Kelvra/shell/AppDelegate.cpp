/*
 * Carries the application from launch through its windows to an orderly quit. A delayed launch
 * step shows the drop window unless an archive or request arrived first; a file chosen there, or
 * one passed to openArchive, ends up in a main window or in direct extraction. Main windows live
 * in one list, which the quit rules read: closing the last one asks to quit, and a pending request
 * refuses. Hidden windows and drained work lead to flowDidEnd, which quits when nothing is left to
 * wait for. A granted quit goes through finishTermination, which holds the process until running
 * work has stopped.
 */
#include "Kelvra/shell/AppDelegate.h"

#include "Kelvra/engine/AppMode.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Kelvra/shell/GeneralPreferencesViewController.h"
#include "Kelvra/tracking/AppAnalytics.h"
#include "Kelvra/tracking/GALogging.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/Analytics.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Integration/Updater.h"
#include "Platform/Ui/PreferencesWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

AppDelegate::AppDelegate(QObject* parent)
    : AppDelegate(Options{}, parent) {}

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options)) {
    // An empty std::function throws when called, so the default is filled in here and
    // finishTermination can call it without a check.
    if (!options_.quitApplication)
        options_.quitApplication = [] { QCoreApplication::exit(0); };

    fileDropWindowController_ = new FileDropWindowController(this);
    // From here on the application's delegate is this one: the drop window reads and
    // stores the mode.
    fileDropWindowController_->setReadsStoredMode(true);
    ordaner_ = std::make_shared<ZPExtractArchive>();
    fileTypeRegister_ = new FileTypeRegister(this);
    generalPreferencesViewController_ = new GeneralPreferencesViewController(this);

    platform::UserDefaults::standard().registerDefaults({{platform::keys::crashOnExceptions, true}});
    platform::AnalyticsClient::configure();
    updaterController_ = new platform::Updater(std::nullopt, this);
    updaterController_->start();

    connect(fileDropWindowController_, &FileDropWindowController::willClose, this,
            [this](FileDropWindowController* controller) { windowWillClose(controller); });
    connect(fileDropWindowController_, &FileDropWindowController::preferencesRequested, this,
            &AppDelegate::preference_clickWithSender);
    connect(fileDropWindowController_, &FileDropWindowController::quitRequested, this, &AppDelegate::terminate);
    // What was still being read or waiting when the quit was granted opens no window.
    connect(this, &AppDelegate::quitGranted, this, [this] {
        // The queue is not made in this constructor, so a quit can be granted before one exists.
        if (pendingRequests_)
            pendingRequests_->dropUnreadRequests();
    });
    // Draining means one of two things: a granted quit that was waiting for the work can now
    // complete, or ordinary work has ended and Kelvra may have nothing left to stay open for.
    connect(&RunningWork::shared(), &RunningWork::drained, this, [this] {
        if (quitWhenDrained_)
            finishTermination();
        else
            flowDidEnd();
    });
    // Windows that hide and quit requests of the desktop pass through here.
    if (qApp)
        qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate() {
    // qApp is null once the application object is gone, which can happen before the delegate is
    // destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
    // Main windows are not QObject children; they go with the delegate.
    qDeleteAll(mainWindowControllers_);
    // Deleted here rather than left to QObject's cleanup of children, so that the window's
    // destructor, which hands the pane's view back, runs while generalPreferencesViewController_
    // still exists. Deleting null is harmless when no preferences window is open.
    delete preferencesWindowController_.data();
}

// Launch

void AppDelegate::applicationDidFinishLaunching() {
    didFinishLaunching();
}

void AppDelegate::didFinishLaunching() {
    GALogging& logging = GALogging::standard();
    logging.event(logging.eventName(), QStringLiteral("start"), osVersionLabel());
    logging.reportInstallRef();
    AppAnalytics::analyticsLaunchEventWithLabel(QStringLiteral("by_user"));
    registerFinderExtension();
    // Until the timer fires there may be no window at all; this flag keeps flowDidEnd from taking
    // that wait for the end of the program.
    launchTimerPending_ = true;
    platform::dispatch::after(options_.fileDropWindowDelay, this, [this] {
        // Cleared first, or the flowDidEnd below would return at once. That call matters when the
        // drop window was held back by a request that has already ended without leaving a window:
        // Kelvra then quits instead of staying on unseen.
        launchTimerPending_ = false;
        showFileDropWindowIfIdle();
        flowDidEnd();
    });
}

void AppDelegate::showFileDropWindowIfIdle() {
    if (!isOpenFileLaunch_ && !hasHandledFinderURL_ && mainWindowControllers_.isEmpty())
        showFileDropWindow();
}

void AppDelegate::showFileDropWindow() {
    if (isOpenFileLaunch_ || hasHandledFinderURL_ || !mainWindowControllers_.isEmpty())
        return;
    presentFileDropWindow();
}

void AppDelegate::presentFileDropWindow() {
    if (fileDropWindowController_->isVisible())
        return;
    // Stored before the window is prepared, because the drop window reads the stored mode. Each
    // fresh showing therefore starts in ordane mode, whatever was chosen last time, and
    // dropWindowWillClose later reads the same key.
    platform::UserDefaults::standard().set(platform::keys::appMode, rawValue(AppMode::ordane));
    fileDropWindowController_->prepareForShowing();
    fileDropWindowController_->setFileTypeRegister(fileTypeRegister_);
    fileDropWindowController_->refreshSettingsRows();
    fileDropWindowController_->showWindow();
    showDefaultHandlerPromptIfNeeded();
}

// Main windows

MainWindowController* AppDelegate::addMainWindow(QPointF origin, AppMode mode) {
    // Created without a parent: the list holds the controller until windowWillClose removes it and
    // schedules its deletion, or the destructor deletes what remains. It is listed and connected
    // before it is shown, so a close during showing is already handled.
    auto* controller = new MainWindowController(origin, mode);
    mainWindowControllers_.append(controller);
    connect(controller, &MainWindowController::willClose, this,
            [this](MainWindowController* closing) { windowWillClose(closing); });
    connect(controller, &MainWindowController::preferencesRequested, this,
            &AppDelegate::preference_clickWithSender);
    connect(controller, &MainWindowController::quitRequested, this, &AppDelegate::terminate);
    controller->showWindow();
    return controller;
}

bool AppDelegate::openArchive(const QString& path) {
    // Set for both ways of opening, so that the launch timer does not put the drop window on top
    // of an opened archive.
    isOpenFileLaunch_ = true;
    if (platform::UserDefaults::standard().integer(platform::keys::archiveActionType) == 1) {
        extractDirectly(path);
        return true;
    }
    // An archive that is already open gets its window brought up again rather than a second one.
    // The paths are compared as plain text, so two spellings of one file count as different
    // archives.
    for (platform::WindowController* controller : mainWindowControllers_) {
        auto* main = qobject_cast<MainWindowController*>(controller);
        if (!main)
            continue;
        auto* page = qobject_cast<OrdaneDetailViewController*>(main->mainViewController()->contentPage());
        if (page && page->path() == path) {
            main->showWindow();
            return true;
        }
    }
    // The last listed window is the most recently added, and the new one cascades from it. With no
    // window open this stays empty and cascadeOrigin chooses without a reference.
    std::optional<QPointF> newest;
    if (!mainWindowControllers_.isEmpty()) {
        platform::WindowController* last = mainWindowControllers_.last();
        if (auto* main = qobject_cast<MainWindowController*>(last))
            newest = main->frameOrigin();
        else if (last->window())
            newest = MainWindowController::frameOrigin(last->window()->frameGeometry(),
                                                       QGuiApplication::primaryScreen()->geometry());
    }
    MainWindowController* controller =
        addMainWindow(MainWindowController::cascadeOrigin(newest), AppMode::ordane);
    if (auto* page =
            qobject_cast<OrdaneDetailViewController*>(controller->mainViewController()->contentPage()))
        page->open(QUrl::fromLocalFile(path));
    return true;
}

void AppDelegate::windowWillClose(platform::WindowController* controller) {
    if (!controller)
        return;
    if (controller == fileDropWindowController_) {
        if (!terminating_)
            dropWindowWillClose(fileDropWindowController_);
        return;
    }
    // A controller that is no longer listed has been dealt with, so a repeated signal neither
    // schedules a second deletion nor asks to quit again.
    if (!mainWindowControllers_.removeOne(controller))
        return;
    // The window is mid-close; the controller goes once the close has run its course.
    controller->deleteLater();
    // During a granted quit the windows close as part of it, so the last one must not start
    // another.
    if (mainWindowControllers_.isEmpty() && !terminating_)
        terminate();
}

void AppDelegate::dropWindowWillClose(FileDropWindowController* drop) {
    const bool chosen = drop->ret() == FileDropWindowController::modalResponseOK;
    if (!chosen) {
        if (isHandlingFinderURL_) {
            // The flag is cleared through the main queue rather than here, so the request still
            // counts as pending while the window closes and a quit asked for meanwhile is refused.
            platform::dispatch::main(this, [this] { isHandlingFinderURL_ = false; });
            return;
        }
        // Shown again over open windows or running work: closing it leaves them be.
        if (!mainWindowControllers_.isEmpty() || !RunningWork::shared().isEmpty())
            return;
        terminate();
        return;
    }
    const std::optional<QUrl> fileURL = drop->fileURL();
    if (!fileURL) {
        terminate();
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    // A stored 1 opens a compression window that takes the file as a source; any other value, such
    // as 0, opens a browser window that opens the file.
    const AppMode mode = defaults.integer(platform::keys::appMode) == 1 ? AppMode::compress : AppMode::ordane;
    MainWindowController* controller = addMainWindow(QPointF(0, 0), mode);
    platform::ViewController* page = controller->mainViewController()->contentPage();
    auto* compressPage = qobject_cast<CompressionDetailViewController*>(page);
    if (defaults.integer(platform::keys::appMode) == 1 && compressPage)
        compressPage->addSources({*fileURL});
    else if (auto* browser = qobject_cast<OrdaneDetailViewController*>(page))
        browser->open(*fileURL);
    // Cleared after the main window is listed and shown. Earlier, the request would stop counting
    // as pending while there was no window yet to keep Kelvra open.
    isHandlingFinderURL_ = false;
    isOpeningFinderWindow_ = false;
}

// Quitting

void AppDelegate::terminate() {
    if (terminating_)
        return;
    if (shouldTerminate() == TerminateReply::terminateNow)
        finishTermination();
}

// With windows A, B and C open, B and C are closed first, then A. When A leaves the list,
// windowWillClose calls terminate again, which now finds the list empty and finishes the quit. The
// outer call still answers terminateCancel, or finishTermination would run twice. If a window
// stays open, the list does not empty and no quit follows.
AppDelegate::TerminateReply AppDelegate::shouldTerminate() {
    if (hasPendingRequest())
        return TerminateReply::terminateCancel;
    if (mainWindowControllers_.isEmpty())
        return TerminateReply::terminateNow;
    // Each closing removes its window from the list, and the last one asks again.
    const QList<platform::WindowController*> open = mainWindowControllers_;
    // Iterates over a copy because closing changes the list. The membership test skips a
    // controller that an earlier close has already removed, since its deletion is then scheduled.
    for (qsizetype i = 1; i < open.size(); ++i)
        if (mainWindowControllers_.contains(open[i]))
            open[i]->close();
    if (!open.isEmpty() && mainWindowControllers_.contains(open.first())) {
        if (auto* first = qobject_cast<MainWindowController*>(open.first())) {
            if (first->window())
                first->window()->hide();
            first->close_clickWithSender();
        }
    }
    return TerminateReply::terminateCancel;
}

void AppDelegate::terminateForSession() {
    if (terminating_)
        return;
    // Set before the windows close, so that windowWillClose does not ask shouldTerminate, which
    // could refuse. finishTermination then finds the flag set and does not emit quitGranted a
    // second time.
    terminating_ = true;
    emit quitGranted();
    const QList<platform::WindowController*> open = mainWindowControllers_;
    for (platform::WindowController* controller : open)
        controller->close();
    finishTermination();
}

// Every granted quit stops every running work the one way, whether or not any is running
// yet: work dispatched a moment ago, whose worker has not started, is stopped as well, and
// so is any that begins from now on.
void AppDelegate::finishTermination() {
    if (!std::exchange(terminating_, true))
        emit quitGranted();
    stopDirectExtractions();
    RunningWork::shared().stopAll();
    // Checked after stopAll, since work may end during that call. A drained signal arriving then
    // finds quitWhenDrained_ still false and goes to flowDidEnd, which returns because
    // terminating_ is set; the quit simply continues below. Otherwise the later drained signal
    // enters this method again.
    if (!RunningWork::shared().isEmpty()) {
        // The process ends once the last running work has stopped.
        quitWhenDrained_ = true;
        return;
    }
    quitWhenDrained_ = false;
    applicationWillTerminate();
    options_.quitApplication();
}

void AppDelegate::applicationWillTerminate() {
    stopSecurityScopedAccess();
}

void AppDelegate::stopSecurityScopedAccess() {
    for (const QUrl& url : std::as_const(activeSecurityScopedURLs_))
        platform::stopAccessingSecurityScopedResource(url.toLocalFile());
    // The list and the set hold the same URLs and must be cleared together. Once empty, a second
    // call releases nothing twice.
    activeSecurityScopedURLs_.clear();
    activeSecurityScopedURLSet_.clear();
}

// While this holds, terminate is refused and flowDidEnd does nothing; terminateForSession does not
// ask it. The queue pointer is tested because no queue may have been made yet.
bool AppDelegate::hasPendingRequest() const {
    return isHandlingFinderURL_ || isOpeningFinderWindow_ || isAskingAboutRequest_ ||
           !queuedFinderRequests_.isEmpty() ||
           (pendingRequests_ && (pendingRequests_->pendingFinderCompressionFormat() ||
                                 pendingRequests_->hasScheduledFlush() || pendingRequests_->isBusy()));
}

bool AppDelegate::hasVisibleWindow() const {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        // Popups, tool tips and other helper windows do not count, so one left showing cannot keep
        // Kelvra running.
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
            return true;
    }
    return false;
}

void AppDelegate::flowDidEnd() {
    if (terminating_ || launchTimerPending_ || hasPendingRequest() || !RunningWork::shared().isEmpty() ||
        hasVisibleWindow())
        return;
    terminate();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit) {
        // The desktop's own quit (the session ends): never refused, but orderly.
        terminateForSession();
        // Swallowing the event keeps Qt from ending the loop itself; quitApplication does that,
        // possibly later, once running work has stopped.
        return true;
    }
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && !flowCheckQueued_) {
        // Looked at once the flow that hid the window has run on.
        flowCheckQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Reset before the check, so that a window hidden by the check itself can queue
                // another.
                flowCheckQueued_ = false;
                flowDidEnd();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// Preferences

void AppDelegate::preference_clickWithSender() {
    if (preferencesWindowController_) {
        platform::PreferencesWindowController* old = preferencesWindowController_;
        // Forgotten before it is closed, so code that runs during the close no longer finds the
        // old window through preferencesWindowController().
        preferencesWindowController_.clear();
        if (old->window())
            old->window()->hide();
        old->close();
        // Its destructor hands the pane's view back, so the pane serves the next window.
        old->deleteLater();
    }
    auto* controller = new platform::PreferencesWindowController({generalPreferencesViewController_},
                                                                 appDisplayName(), this);
    preferencesWindowController_ = controller;
    controller->center();
    controller->showWindow();
}
