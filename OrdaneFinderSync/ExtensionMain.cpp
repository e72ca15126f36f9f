#include "OrdaneFinderSync/ExtensionMain.h"

#include "OrdaneFinderSync/FinderSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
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
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

struct Parsed {
    QByteArray command;
    int kind = FinderSync::contextualMenuForItems;
    QList<QByteArray> paths;
};

bool parse(const QList<QByteArray>& arguments, Parsed* parsed) {
    if (arguments.isEmpty())
        return false;
    parsed->command = arguments.first();
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--kind" && parsed->command == "menu" &&
                   i + 1 < arguments.size()) {
            bool ok = false;
            parsed->kind = arguments[++i].toInt(&ok);
            if (!ok)
                return false;
        } else if (!optionsEnded && argument.startsWith("--")) {
            return false;
        } else if (!argument.isEmpty()) {
            parsed->paths.append(absolutePath(argument));
        }
    }
    return true;
}

} // namespace

int runHostCommand(FinderSync& sync, const QList<QByteArray>& arguments, QByteArray* out) {
    Parsed parsed;
    if (!parse(arguments, &parsed))
        return usageError;
    sync.setSelectedItemURLs(parsed.paths);
    if (parsed.command == "menu") {
        if (const auto menu = sync.menuForMenuKind(parsed.kind))
            *out += menuText(*menu);
        return 0;
    }
    bool handedOver = false;
    if (parsed.command == "extract-to")
        handedOver = sync.openWithOrdane();
    else if (parsed.command == "extract-here")
        handedOver = sync.extractHere();
    else if (parsed.command == "compress")
        handedOver = sync.compress();
    else
        return usageError;
    // Files of earlier requests that Kelvra never took would otherwise pile up.
    sync.removeStaleCommandFiles();
    return handedOver ? 0 : 1;
}

} // namespace findersync

int ordaneFinderSyncMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FinderSync sync;
    QTranslator translator;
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
            "compress PATH...\n",
            stderr);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return status;
}
