/*
 * Checks the files that tie the application into the desktop, first in the source resources and
 * then as an installed tree. The desktop entry has to agree with the identifier and content types
 * the library reports, and the MIME package has to define the command file type that entry lists.
 * The last test installs an existing build into the sandbox and starts the tool from there.
 */
#include "Platform/Core/Bundle.h"
#include "Platform/Integration/ContentTypes.h"
#include "Platform/Integration/DefaultHandlers.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

const QString resources = QStringLiteral(KELVRA_RESOURCES_DIR);
// Objects at namespace scope are initialised in order of declaration within a file, so this has to
// stay below resources, which it is built from.
const QString desktopFile = resources + QStringLiteral("/desktop/kelvra.desktop");

TEST(InstallLayout, DesktopEntryPassesTheValidatorAndNamesWhatTheSystemOpens) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/packages.sh installs it)";
    QByteArray output;
    EXPECT_EQ(testsupport::runTool(validator, {desktopFile}, {}, &output), 0) << output.constData();
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(output, QByteArray()) << output.constData();

    const auto entry = platform::KeyFileLines::fromBytes(testsupport::readFile(desktopFile));
    EXPECT_EQ(entry.value("Desktop Entry", "Exec"), QByteArray("kelvra %U"));
    EXPECT_EQ(QString::fromUtf8(entry.value("Desktop Entry", "X-Kelvra-Application-Identifier")),
              platform::bundle::identifier());
    const QStringList types = entry.values("Desktop Entry", "MimeType");
    EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/ordane")));
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-pextorcommand")));
    // Aliases in the entry would never match what the desktop looks up.
    for (const QString& type : types)
        EXPECT_EQ(platform::canonicalContentType(type), type);
    // The type for each extension comes from the library, so a change to that mapping fails here
    // until the desktop entry lists the new type too.
    for (const char* extension : {"zip", "rar", "7z", "gz", "tar", "tgz", "txz", "xz", "bz2"})
        EXPECT_TRUE(types.contains(platform::contentTypeForExtension(QString::fromLatin1(extension))))
            << extension;
}

TEST(InstallLayout, MimePackageDefinesTheCommandFileType) {
    QXmlStreamReader xml(testsupport::readFile(resources + QStringLiteral("/mime/kelvra.xml")));
    QString type;
    QStringList globs;
    // atEnd is also true after a parse error, so broken XML ends the loop early and only the
    // hasError check below tells the two apart. Globs are gathered from the whole document, so an
    // extra pattern under another type fails as well.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("mime-type"))
            type = xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("glob"))
            globs.append(xml.attributes().value(QLatin1String("pattern")).toString());
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_EQ(type, QStringLiteral("application/x-pextorcommand"));
    EXPECT_EQ(globs, QStringList{QStringLiteral("*.pextorcommand")});
}

TEST(InstallLayout, InstallPutsEveryPieceInPlaceAndTheToolRuns) {
    const QString prefix = testsupport::sandboxRoot() + QStringLiteral("/prefix");
    QByteArray output;
    // cmake --install copies what is already built and compiles nothing, so the build folder must
    // be complete before this test runs.
    ASSERT_EQ(testsupport::runTool(QStringLiteral(CMAKE_PROGRAM),
                                   {QStringLiteral("--install"), QStringLiteral(KELVRA_BUILD_DIR),
                                    QStringLiteral("--prefix"), prefix},
                                   {}, &output),
              0)
        << output.constData();
    for (const char* path : {"share/applications/kelvra.desktop", "share/mime/packages/kelvra.xml",
                             "share/icons/hicolor/scalable/apps/kelvra.svg", "bin/ordane-pluginkit",
                             "lib/kelvra/libPlatformIntegration.so"})
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + QString::fromLatin1(path))) << path;
    // The installed tool finds its libraries without any help from the environment.
    EXPECT_EQ(testsupport::runTool(prefix + QStringLiteral("/bin/ordane-pluginkit"), {QStringLiteral("-m")},
                                   {}, &output),
              0)
        << output.constData();
}

} // namespace
