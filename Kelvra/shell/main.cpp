#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/StartUp.h"
#include "Kelvra/shell/TerminationSignals.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Log.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <ctime>

namespace {

// Workers still running when the event loop ends get this long to finish before the
// application object goes.
constexpr int drainTimeoutMs = 60000;

int runApplication(int argc, char** argv) {
    // The toolkit reads its own options only before "--"; what follows is all requests.
    const int optionsEnd = startup::optionsEnd(argc, argv);
    int toolkitArgc = optionsEnd;
    QApplication app(toolkitArgc, argv);
    // The quit rules decide when Kelvra ends, not the last window.
    app.setQuitOnLastWindowClosed(false);
    startup::configureApplication();
    platform::Appearance::useEdgeStyle();
    platform::Appearance::useDesktopIcons();
    startup::installTranslators();

    // A later start hands its request to this one and leaves. This start's own request,
    // fed to the handler before the delegate exists, is handled once the delegate is made;
    // every later call is another start's.
    AppDelegate* delegate = nullptr;
    platform::InstanceChannel channel;
    channel.setReceiver(&AppDelegate::takeRequestFiles);
    const platform::InstanceRequest ownRequest = platform::InstanceRequest::fromCommandLine(
        startup::requestArguments(toolkitArgc, argv, optionsEnd, argc), QDir::currentPath(),
        platform::InstanceRequest::activationTokenFromEnvironment());
    const auto role = channel.claim(ownRequest, [&](const platform::InstanceRequest& request) {
        if (delegate)
            delegate->handleInstanceRequest(request);
    });
    switch (role) {
    case platform::InstanceChannel::Role::Forwarded:
        return 0;
    case platform::InstanceChannel::Role::Refused:
        // Running on as a second instance would handle the request twice.
        platform::log::line(QStringLiteral("The running Kelvra did not take this request"));
        return 1;
    case platform::InstanceChannel::Role::Failed:
        platform::log::line(QStringLiteral("Kelvra runs without the one-instance channel"));
        break;
    case platform::InstanceChannel::Role::Primary:
        break;
    }

    // Folders of live readers and creations are locked by their owners, so the sweep
    // takes only what a run that ended without cleaning up left behind.
    removeTemporaryLeftovers({readerCacheFolder()});

    int status = 0;
    {
        AppDelegate appDelegate;
        delegate = &appDelegate;
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &appDelegate,
                         &AppDelegate::terminateForSession);
        // An ending instance takes no more requests: the next start becomes the instance.
        QObject::connect(&appDelegate, &AppDelegate::quitGranted, &channel, &platform::InstanceChannel::close);

        // A start with nothing to open waits for the launch's drop window.
        appDelegate.handleOpenRequest(ownRequest.arguments);
        appDelegate.applicationDidFinishLaunching();
        status = app.exec();
        channel.close();
        delegate = nullptr;
    }
    if (!platform::dispatch::drainGlobalQueue(drainTimeoutMs))
        platform::log::line(QStringLiteral("Kelvra ends with work still running"));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // libarchive converts every entry time through the C library, which re-reads the zone
    // file each time when TZ is unset; set once, before any thread can read the environment.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    tzset();

    if (const std::optional<int> code = startup::runCommandLineOnly(argc, argv))
        return *code;
    return runApplication(argc, argv);
}
