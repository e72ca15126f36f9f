#include "Kelvra/shell/StartUp.h"

#include "Kelvra/tracking/AppTracking.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/Core/Bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace startup {

std::optional<int> runCommandLineOnly(int argc, char** argv) {
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "-install") == 0)
        return AppTracking::runInstall();
    if (std::strcmp(argv[1], "-feedback") == 0)
        return AppTracking::runFeedback();
    return std::nullopt;
}

void configureApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvra"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvra"));
    QCoreApplication::setApplicationVersion(platform::bundle::version());
}

void installTranslators() {
    auto* app = QCoreApplication::instance();
    auto* qt = new QTranslator(app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto* own = new QTranslator(app);
    if (own->load(QLocale(), QStringLiteral("kelvra"), QStringLiteral("_"),
                  platform::bundle::resourcesPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(own);
}

int optionsEnd(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    return argc;
}

QStringList requestArguments(int toolkitArgc, char** argv, int optionsEnd, int argc) {
    // A file's name is bytes: one that is not UTF-8 keeps them, as a request URL's path does,
    // rather than turning into the name of another file.
    QStringList arguments;
    for (int i = 1; i < toolkitArgc; ++i)
        arguments.append(platform::reading::decodeEntryName(argv[i]));
    // The toolkit moved its own options out of the first part; the rest is untouched.
    for (int i = optionsEnd + 1; i < argc; ++i)
        arguments.append(platform::reading::decodeEntryName(argv[i]));
    return arguments;
}

} // namespace startup
