/*
 * Runs one menu command per process: the arguments are parsed into a command and paths, the paths
 * become the selection of a FinderSync, and that object answers or acts. Queries collect text in a
 * buffer that is written out at the end, while actions are checked against the menu rules first
 * and report a failure through a notification. Paths stay byte arrays throughout, so file names in
 * any encoding survive.
 */
#include "OrdaneFinderSync/ExtensionMain.h"

#include "OrdaneFinderSync/FinderSync.h"
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

namespace findersync {

namespace {

// A tab or line break in a title would break the line format.
QByteArray field(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return flat.toUtf8();
}

// Each item line has two tabs even when the icon is empty, so a reader can split it by position.
QByteArray menuText(const FinderMenu& menu) {
    QByteArray text = field(menu.title) + '\n';
    for (const FinderMenuItem& item : menu.items)
        text += field(item.action) + '\t' + field(item.title) + '\t' + field(item.icon) + '\n';
    return text;
}

// Relative names count from the working folder; bytes stay bytes.
QByteArray absolutePath(const QByteArray& path) {
    if (path.startsWith('/'))
        return path;
    // The path is joined, not normalised: ../a from /home/u becomes /home/u/../a.
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

struct Parsed {
    QByteArray command;
    QString action; // of "offers"
    int kind = FinderSync::contextualMenuForItems;
    QList<QByteArray> paths;
};

bool takesKind(const QByteArray& command) {
    return command == "menu" || command == "offers";
}

// Checks the shape of the arguments but not whether the command exists; runHostCommand does that.
// On failure `parsed` may be half filled and must not be used.
bool parse(const QList<QByteArray>& arguments, Parsed* parsed) {
    if (arguments.isEmpty())
        return false;
    parsed->command = arguments.first();
    // Index of the first argument that can be an option or a path; "offers" moves it past its
    // action name.
    qsizetype first = 1;
    if (parsed->command == "offers") {
        if (arguments.size() < 2)
            return false;
        parsed->action = QString::fromUtf8(arguments[1]);
        first = 2;
    }
    bool optionsEnded = false;
    for (qsizetype i = first; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            // Later arguments are paths even if they begin with dashes, including a second "--".
            // So menu --kind 1 -- --x gives kind 1 and one path ending in /--x.
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--kind" && takesKind(parsed->command) &&
                   i + 1 < arguments.size()) {
            bool ok = false;
            parsed->kind = arguments[++i].toInt(&ok);
            if (!ok)
                return false;
        } else if (!optionsEnded && argument.startsWith("--")) {
            // Also reached by --kind without a number after it, or with a command that takes no
            // kind.
            return false;
        } else if (!argument.isEmpty()) {
            parsed->paths.append(absolutePath(argument));
        }
    }
    return true;
}

bool isAction(const QByteArray& command) {
    return command == "extract-to" || command == "extract-here" || command == "compress";
}

// Call it only with a command that isAction accepts, because whatever is not one of the two
// extractions runs compress.
bool runAction(FinderSync& sync, const QByteArray& command) {
    if (command == "extract-to")
        return sync.openWithOrdane();
    if (command == "extract-here")
        return sync.extractHere();
    return sync.compress();
}

// The texts are stored as translation keys; notifyUser translates them and then puts the
// application name in place of %@.
const char* const refusedText =
    QT_TRANSLATE_NOOP("FinderSync", "“%@” does not offer this command for the selected items.");
const char* const notHandedOverText =
    QT_TRANSLATE_NOOP("FinderSync", "“%@” could not be reached. Try again after starting it.");

// Shown without waiting: the notification tool runs detached, and a missing one only
// costs the message.
void notifyUser(const FinderSync& sync, const char* key) {
    const QString name = sync.containingAppName();
    const QString body = FinderSync::localizedString(key).replace(QLatin1String("%@"), name);
    QString tool = platform::UserDefaults::standard().string(QString::fromLatin1(platform::keys::notificationTool));
    if (tool.isEmpty())
        tool = QStringLiteral("notify-send");
    // A bare tool name is searched for in PATH. If it is not found, `tool` becomes empty and the
    // message goes to stderr below.
    if (!QDir::isAbsolutePath(tool))
        tool = QStandardPaths::findExecutable(tool);
    QStringList arguments{QStringLiteral("--app-name=") + name};
    if (const QString icon = sync.containingAppIcon(); !icon.isEmpty())
        arguments.append(QStringLiteral("--icon=") + icon);
    // The "--" keeps a name or text that begins with a dash from being read as an option.
    arguments += QStringList{QStringLiteral("--"), name, body};
    if (tool.isEmpty() || !platform::ChildProcess::startDetached({.program = tool, .arguments = arguments}))
        std::fprintf(stderr, "OrdaneFinderSync: %s\n", qPrintable(body));
}

} // namespace

int runHostCommand(FinderSync& sync, const QList<QByteArray>& arguments, QByteArray* out) {
    Parsed parsed;
    if (!parse(arguments, &parsed))
        return usageError;
    // The menu, the offers check and the actions all work on this selection, so it has to be set
    // before any of them.
    sync.setSelectedItemURLs(parsed.paths);
    if (parsed.command == "menu") {
        if (const auto menu = sync.menuForMenuKind(parsed.kind))
            *out += menuText(*menu);
        return 0;
    }
    if (parsed.command == "offers")
        return sync.offers(parsed.kind, parsed.action) ? 0 : 1;
    if (parsed.command == "titles") {
        *out += menuText(sync.allCommands());
        return 0;
    }
    if (!isAction(parsed.command))
        return usageError;
    const QString action = QString::fromUtf8(parsed.command);
    // The file managers whose menus are files cannot apply every rule when they show them.
    if (!sync.offers(FinderSync::contextualMenuForItems, action)) {
        notifyUser(sync, refusedText);
        return 1;
    }
    // The result is kept until the cleanup is done, so old command files are removed after a
    // failed handover too.
    const bool handedOver = runAction(sync, parsed.command);
    // Files of earlier requests that Kelvra never took would otherwise pile up.
    sync.removeStaleCommandFiles();
    if (!handedOver)
        notifyUser(sync, notHandedOverText);
    return handedOver ? 0 : 1;
}

} // namespace findersync

int ordaneFinderSyncMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FinderSync sync;
    QTranslator translator;
    // Titles are translated at the moment they are asked for, so the translator must be installed
    // before the command runs and live until it ends. `sync` is built first because it knows the
    // folder. Without a matching translation the source texts are shown.
    if (translator.load(QLocale(), QStringLiteral("finder-sync"), QStringLiteral("_"),
                        sync.extensionPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(&translator);
    // argv, not QCoreApplication::arguments(): a name that is not UTF-8 must stay itself.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    QByteArray out;
    const int status = findersync::runHostCommand(sync, arguments, &out);
    if (status == findersync::usageError)
        std::fputs(
            "usage: OrdaneFinderSync menu [--kind N] -- PATH... | extract-to PATH | extract-here PATH | "
            "compress PATH... | offers ACTION [--kind N] -- PATH... | titles\n",
            stderr);
    // Written by length, as the bytes stand. After a usage error the buffer is empty and nothing
    // reaches stdout.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return status;
}
