// The registry of file-manager extensions on the command line, with the argument lists
// the application uses:
//   -m [-A] [-D] [-v] [-i ID]   list registrations (of ID), "+" marking the chosen one
//   -a PATH                     register the extension folder
//   -r PATH                     forget it and remove the files it installed
//   -e use -i ID                choose ID and install its file-manager integration files
// Exit status 0 on success, 1 on failure, 64 on a usage error.

#include "Platform/Integration/ExtensionRegistry.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: ordane-pluginkit -m [-A] [-D] [-v] [-i ID] | -a PATH | -r PATH | -e use -i ID\n",
               stderr);
    return 64;
}

int fail(const QString& message) {
    std::fprintf(stderr, "ordane-pluginkit: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    bool match = false;
    QString identifier;
    QString addPath;
    QString removePath;
    QString election;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("-m")) {
            match = true;
        } else if (argument == QLatin1String("-A") || argument == QLatin1String("-D") ||
                   argument == QLatin1String("-v")) {
            // Every version and duplicate is always listed, in full.
        } else if (argument == QLatin1String("-i") && hasValue) {
            identifier = arguments[++i];
        } else if (argument == QLatin1String("-a") && hasValue) {
            addPath = arguments[++i];
        } else if (argument == QLatin1String("-r") && hasValue) {
            removePath = arguments[++i];
        } else if (argument == QLatin1String("-e") && hasValue) {
            election = arguments[++i];
        } else {
            return usage();
        }
    }
    const int actions =
        int(match) + int(!addPath.isEmpty()) + int(!removePath.isEmpty()) + int(!election.isEmpty());
    if (actions != 1)
        return usage();

    platform::ExtensionRegistry registry;
    QString error;
    if (match) {
        QTextStream(stdout) << registry.listing(identifier);
        return 0;
    }
    if (!addPath.isEmpty())
        return registry.add(addPath, &error) ? 0 : fail(error);
    if (!removePath.isEmpty())
        return registry.remove(removePath, &error) ? 0 : fail(error);
    if (election != QLatin1String("use") || identifier.isEmpty())
        return usage();
    return registry.use(identifier, &error) ? 0 : fail(error);
}
