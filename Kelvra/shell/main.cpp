#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/StartUp.h"
#include "Kelvra/shell/TerminationSignals.h"

#include <QApplication>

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
    startup::installTranslators();

    AppDelegate delegate;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &delegate,
                     &AppDelegate::terminateForSession);

    delegate.handleOpenRequest(startup::requestArguments(argc, argv));
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
