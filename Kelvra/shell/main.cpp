#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/StartUp.h"
#include "Kelvra/shell/TerminationSignals.h"
#include "Platform/Core/Log.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QList>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    // libarchive converts every entry time through the C library, which re-reads the zone
    // file each time when TZ is unset; set once, before any thread can read the environment.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    tzset();

    if (const std::optional<int> code = startup::runCommandLineOnly(argc, argv))
        return *code;

    QApplication app(argc, argv);
    // The quit rules decide when Kelvra ends, not the last window.
    app.setQuitOnLastWindowClosed(false);
    startup::configureApplication();
    platform::Appearance::useEdgeStyle();
    platform::Appearance::useDesktopIcons();
    startup::installTranslators();

    // A later start hands its request to this one and leaves; this start's own request
    // waits for the delegate, which does not exist yet when the channel hands it over.
    AppDelegate* delegate = nullptr;
    QList<platform::InstanceRequest> early;
    platform::InstanceChannel channel;
    const platform::InstanceRequest ownRequest = platform::InstanceRequest::fromCommandLine(
        startup::requestArguments(argc, argv), QDir::currentPath(),
        platform::InstanceRequest::activationTokenFromEnvironment());
    const auto role = channel.claim(ownRequest, [&](const platform::InstanceRequest& request) {
        if (delegate)
            delegate->handleInstanceRequest(request);
        else
            early.append(request);
    });
    if (role == platform::InstanceChannel::Role::Forwarded)
        return 0;
    if (role == platform::InstanceChannel::Role::Failed) {
        platform::log::line(QStringLiteral("Kelvra runs without the one-instance channel"));
        early = {ownRequest};
    }

    // Only the instance that stays running may clear what a crashed run left behind: a
    // live reader or creation of another instance would lose its folder.
    if (role == platform::InstanceChannel::Role::Primary)
        removeTemporaryLeftovers({QDir::homePath() + QStringLiteral("/trevalt_ordane")});

    AppDelegate appDelegate;
    delegate = &appDelegate;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &appDelegate,
                     &AppDelegate::terminateForSession);

    for (const platform::InstanceRequest& request : early)
        appDelegate.handleInstanceRequest(request);
    appDelegate.applicationDidFinishLaunching();
    return app.exec();
}
