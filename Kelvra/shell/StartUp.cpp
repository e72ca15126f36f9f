#include "Kelvra/shell/StartUp.h"

#include "Kelvra/tracking/AppTracking.h"
#include "Platform/Core/Bundle.h"

#include <QCoreApplication>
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

QStringList requestArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace startup
