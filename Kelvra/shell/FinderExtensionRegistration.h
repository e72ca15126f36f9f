#pragma once

// Makes the file manager know exactly this copy of the extension: at each launch of an
// installed Kelvra, the extension registry tool forgets every other registered copy,
// registers and chooses the one beside this program, and the file manager is restarted
// when a restart command is set. It all runs on one worker, one tool after the other, the
// restart last and on its own (it is not waited for); nothing comes back and nothing is
// shown: a launch that fails leaves it to the next.

#include <QString>
#include <QStringList>
#include <QUrl>

class FinderExtensionRegistration {
public:
    FinderExtensionRegistration() = delete;

    // What decides whether this launch registers anything.
    struct Launch {
        bool sandboxed = false;
        // The running program, dot segments removed, links kept as they are.
        QString bundlePath;
        // Folders an installed program lies below; matched as plain text prefixes.
        QStringList installRoots;
        QString identifier;

        static Launch current();
    };

    // The tools a registration runs.
    struct Tools {
        QString pluginKit;
        // The file-manager restart: program, then its arguments; empty: none.
        QStringList restart;
        // How long one tool may run before it is killed and its run counts as failed.
        int timeoutMilliseconds = 60000;

        static Tools current();
    };

    // The roots used while the setting holds none: the system's and the user's.
    static QStringList defaultInstallRoots();
    // <root>/lib/kelvra/PlugIns/OrdaneFinderSync.appex for <root>/bin/kelvra.
    static QString extensionPathForBundle(const QString& bundlePath);

    // Hands the registration to a worker unless the launch rules it out (sandboxed, not
    // below an install root, or no extension beside the program). True when handed over.
    static bool registerFinderExtension(const Launch& launch, const Tools& tools);

    // The worker's part: list, remove the stale copies and the own one, add, choose, and
    // start the file manager's restart. Blocks until the choice ends; the restart runs on
    // in a session of its own.
    static void runPluginKitRegistration(const QString& identifier, const QUrl& extensionURL,
                                         const Tools& tools);
    // The registered paths other than the own one, in order, duplicates kept.
    static QStringList staleExtensionPaths(const QStringList& registeredPaths, const QString& ownPath);

    // The tool's standard output; "" when it cannot start, is killed (by the bound or a
    // signal), or prints what is not UTF-8.
    static QString runToolOutput(const QString& tool, const QStringList& arguments, int timeoutMilliseconds);
    // True when the tool ran and exited normally with status 0 within the bound.
    static bool runTool(const QString& tool, const QStringList& arguments, int timeoutMilliseconds);
};
