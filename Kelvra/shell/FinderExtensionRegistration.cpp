/*
 * Decides on the calling thread whether this launch registers the extension, then leaves the
 * registry tool's work to a worker. Launch::current() and Tools::current() gather the inputs,
 * registerFinderExtension() tests them, and runPluginKitRegistration() runs the tool once per
 * step, each run a child process it waits for. The listing from the first run supplies the paths
 * that the next runs remove. The worker gets copies of its inputs, so the two threads share no
 * state.
 */
#include "Kelvra/shell/FinderExtensionRegistration.h"

#include "Kelvra/engine/ZPOrdaneUtils.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/ExtensionRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Runs the tool to its end within the bound. A run that outlives the bound is stopped, so
// a hanging tool holds its worker (and the quit waiting for it) no longer. Arguments are
// always a list: a listed path goes back to the tool exactly as it was read. True when it
// exited normally, whatever its status.
bool runToEnd(platform::ChildProcess& process, int timeoutMilliseconds) {
    // The clock starts before the process does, so time spent starting counts towards the bound.
    const QDeadlineTimer deadline(timeoutMilliseconds);
    try {
        // A tool that cannot start throws; callers see that as the same false as a timeout.
        process.start();
    } catch (const platform::PosixError&) {
        return false;
    }
    if (process.waitForEnd({.deadline = deadline}) != platform::ChildProcess::Wait::Ended) {
        process.stop();
        return false;
    }
    return process.exitedNormally();
}

// The closing slash keeps sibling names out: "/opt" becomes "/opt/", which matches
// "/opt/bin/kelvra" but not "/optional/bin/kelvra".
bool isBelowRoot(const QString& path, const QString& root) {
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

FinderExtensionRegistration::Launch FinderExtensionRegistration::Launch::current() {
    Launch launch;
    launch.sandboxed = ZPOrdaneUtils::isSandboxed();
    launch.bundlePath = QDir::cleanPath(QCoreApplication::applicationFilePath());
    const QString rootsKey = QString::fromLatin1(platform::keys::finderExtensionInstallRoots);
    const auto& defaults = platform::UserDefaults::standard();
    // The defaults step in only when nothing is stored. A stored empty list stays empty, and then
    // no root matches and nothing is registered.
    launch.installRoots =
        defaults.hasStoredValue(rootsKey) ? defaults.object(rootsKey).toStringList() : defaultInstallRoots();
    launch.identifier = platform::bundle::extensionIdentifier();
    return launch;
}

FinderExtensionRegistration::Tools FinderExtensionRegistration::Tools::current() {
    Tools tools;
    tools.pluginKit = platform::pluginKitToolPath();
    tools.restart = platform::fileManagerRestartCommand();
    return tools;
}

QStringList FinderExtensionRegistration::defaultInstallRoots() {
    const QString home = QDir::homePath();
    return {QStringLiteral("/usr"), QStringLiteral("/usr/local"), QStringLiteral("/opt"),
            home + QStringLiteral("/.local"), home + QStringLiteral("/Applications")};
}

QString FinderExtensionRegistration::extensionPathForBundle(const QString& bundlePath) {
    // The first ".." takes off the program's name, the second its folder: "/usr/bin/kelvra" leads
    // to "/usr/lib/kelvra/PlugIns/OrdaneFinderSync.appex". cleanPath() works on the text alone, so
    // it does not matter that the program is no folder.
    return QDir::cleanPath(bundlePath + QStringLiteral("/../../lib/kelvra/PlugIns/OrdaneFinderSync.appex"));
}

bool FinderExtensionRegistration::registerFinderExtension(const Launch& launch, const Tools& tools) {
    if (launch.sandboxed)
        return false;
    // Dot segments must go before the prefix test: "/usr/../home/kelvra" would otherwise count as
    // below "/usr".
    const QString bundlePath = QDir::cleanPath(launch.bundlePath);
    bool installed = false;
    // An empty root is skipped because isBelowRoot() would turn it into "/", which every absolute
    // path starts with.
    for (const QString& root : launch.installRoots)
        installed = installed || (!root.isEmpty() && isBelowRoot(bundlePath, QDir::cleanPath(root)));
    if (!installed)
        return false;
    const QString extensionPath = extensionPathForBundle(bundlePath);
    if (!QFileInfo::exists(extensionPath))
        return false;
    const QUrl extensionURL = QUrl::fromLocalFile(extensionPath);
    // Everything is captured by value, as the caller's launch and tools may be gone when the
    // worker runs.
    platform::dispatch::global([identifier = launch.identifier, extensionURL, tools] {
        runPluginKitRegistration(identifier, extensionURL, tools);
    });
    return true;
}

void FinderExtensionRegistration::runPluginKitRegistration(const QString& identifier,
                                                           const QUrl& extensionURL, const Tools& tools) {
    // The bound holds for each run, not for the whole: with two stale copies there are six runs,
    // so at 60 seconds each the worker can be held for six minutes.
    const int bound = tools.timeoutMilliseconds;
    const QString listing = runToolOutput(tools.pluginKit,
                                          {QStringLiteral("-m"), QStringLiteral("-A"), QStringLiteral("-D"),
                                           QStringLiteral("-v"), QStringLiteral("-i"), identifier},
                                          bound);
    const QString ownPath = QDir::cleanPath(extensionURL.toLocalFile());
    const QStringList stale = staleExtensionPaths(platform::registeredPathsFromListing(listing), ownPath);
    // Results are ignored here, so one copy that cannot be removed does not keep this one from
    // being registered.
    for (const QString& path : stale)
        runTool(tools.pluginKit, {QStringLiteral("-r"), path}, bound);
    runTool(tools.pluginKit, {QStringLiteral("-r"), ownPath}, bound);
    // A failed add ends the work: there is nothing to choose, and no reason to restart the file
    // manager.
    if (!runTool(tools.pluginKit, {QStringLiteral("-a"), ownPath}, bound))
        return;
    if (!runTool(tools.pluginKit,
                 {QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"), identifier}, bound))
        return;
    // A restart's work is to leave a file manager running: it is started on its own and
    // not waited for, so neither the worker nor the file manager depends on how it ends.
    if (!tools.restart.isEmpty())
        platform::ChildProcess::startDetached(
            {.program = tools.restart.first(), .arguments = tools.restart.mid(1)});
}

QStringList FinderExtensionRegistration::staleExtensionPaths(const QStringList& registeredPaths,
                                                             const QString& ownPath) {
    QStringList stale;
    for (const QString& path : registeredPaths)
        if (path != ownPath)
            stale.append(path);
    return stale;
}

QString FinderExtensionRegistration::runToolOutput(const QString& tool, const QStringList& arguments,
                                                   int timeoutMilliseconds) {
    platform::ChildProcess process({.program = tool, .arguments = arguments});
    // Only a normal exit is asked for; output that came with a non-zero status is still used.
    if (!runToEnd(process, timeoutMilliseconds))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens in this conversion to QString, so hasError() means something only after it.
    // One bad byte discards the whole text, which keeps damaged paths from going back to the tool
    // for removal.
    const QString output = decoder(process.output());
    return decoder.hasError() ? QString() : output;
}

bool FinderExtensionRegistration::runTool(const QString& tool, const QStringList& arguments,
                                          int timeoutMilliseconds) {
    platform::ChildProcess process({.program = tool, .arguments = arguments});
    return runToEnd(process, timeoutMilliseconds) && process.exitStatus() == 0;
}
