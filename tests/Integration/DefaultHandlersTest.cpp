/*
 * Checks how default applications are read from and written to the desktop's mimeapps.list files,
 * and how extensions and type aliases map to canonical content types. The tests write list files
 * and desktop files under the sandbox's XDG folders, call the platform functions, and compare the
 * user's list byte for byte. A write goes to the user's list alone and is then read back through
 * all the lists, so it succeeds only if the new default really takes effect. Content types are
 * brought to their canonical names on both paths, which ties the two halves together.
 */
#include "Platform/Integration/DefaultHandlers.h"
#include "Platform/Integration/ContentTypes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Read from the environment on each call, so the paths follow whatever the sandbox has set.
QString configHome() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}
QString userList() {
    return configHome() + QStringLiteral("/mimeapps.list");
}
QString sandbox(const QString& relative) {
    return testsupport::sandboxRoot() + QLatin1Char('/') + relative;
}

// A desktop file in this folder is what makes an id count as installed. The German name is there
// as a decoy: applicationName is expected to give the plain Name.
void installApplication(const QString& id, const QByteArray& name) {
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/") + id,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Anders\nExec=true %U\n");
}

// Installs the two ids that the tests expect as answers. Reading passes over ids with no desktop
// file, so without them each lookup would come back empty. The editor, viewer, gone and missing
// ids are left out on purpose: they are only text that must be kept or skipped.
class DefaultHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        installApplication(QStringLiteral("kelvra.desktop"), "Kelvra");
        installApplication(QStringLiteral("other.desktop"), "Other Archiver");
    }
};

TEST_F(DefaultHandlers, WritingKeepsEveryOtherByteOfTheFile) {
    // The input holds what a careless rewrite would lose: comments, blank lines, the same key in
    // another group, spaces around a key and its equals sign, and a list with more than one id.
    const QByteArray before = "# my own notes\n"
                              "[Added Associations]\n"
                              "application/zip=other.desktop;\n"
                              "\n"
                              "[Default Applications]\n"
                              "text/plain=editor.desktop;viewer.desktop;\n"
                              "  application/zip = other.desktop;gone.desktop;\n"
                              "# keep me\n"
                              "\n"
                              "[Removed Associations]\n"
                              "image/png=viewer.desktop;\n";
    ASSERT_TRUE(writeFile(userList(), before));

    EXPECT_TRUE(
        platform::setDefaultApplication(QStringLiteral("application/zip"), QStringLiteral("kelvra.desktop")));
    EXPECT_TRUE(platform::setDefaultApplication(QStringLiteral("application/x-tar"),
                                                QStringLiteral("kelvra.desktop")));
    // The zip line loses its spaces, gets the new id in front and keeps the old ids as fallbacks.
    // The tar key is new, so it goes after the last filled line of its group, below the comment
    // and above the blank line. The zip key under Added Associations stays as it was.
    EXPECT_EQ(readFile(userList()), QByteArray("# my own notes\n"
                                               "[Added Associations]\n"
                                               "application/zip=other.desktop;\n"
                                               "\n"
                                               "[Default Applications]\n"
                                               "text/plain=editor.desktop;viewer.desktop;\n"
                                               "application/zip=kelvra.desktop;other.desktop;gone.desktop;\n"
                                               "# keep me\n"
                                               "application/x-tar=kelvra.desktop;\n"
                                               "\n"
                                               "[Removed Associations]\n"
                                               "image/png=viewer.desktop;\n"));
    EXPECT_EQ(platform::defaultApplication(QStringLiteral("application/zip")),
              QStringLiteral("kelvra.desktop"));

    // Setting it again changes nothing.
    const QByteArray settled = readFile(userList());
    EXPECT_TRUE(
        platform::setDefaultApplication(QStringLiteral("application/zip"), QStringLiteral("kelvra.desktop")));
    EXPECT_EQ(readFile(userList()), settled);
}

// GLib reads the last copy of a key given twice: every copy is rewritten, and reading
// back, by GLib itself too, gives the new default.
TEST_F(DefaultHandlers, AKeyGivenTwiceIsRewrittenInEveryCopy) {
    // Three copies of the key: the first names kelvra, the second other, and the third sits in a
    // repeated group further down. The copy under Added Associations is not a default and must not
    // be counted or changed.
    ASSERT_TRUE(writeFile(userList(), "[Default Applications]\n"
                                      "application/zip=kelvra.desktop;\n"
                                      "text/plain=editor.desktop;\n"
                                      "application/zip=other.desktop;\n"
                                      "[Added Associations]\n"
                                      "application/zip=other.desktop;\n"
                                      "[Default Applications]\n"
                                      "application/zip=other.desktop;gone.desktop;\n"));
    EXPECT_EQ(platform::defaultApplication(QStringLiteral("application/zip")), QStringLiteral("other.desktop"))
        << "the last copy counts";
    // Putting the id into the first copy alone would change nothing, since that copy already names
    // it and is not the one that counts.
    EXPECT_TRUE(
        platform::setDefaultApplication(QStringLiteral("application/zip"), QStringLiteral("kelvra.desktop")));
    const QByteArray rewritten = "application/zip=kelvra.desktop;other.desktop;gone.desktop;\n";
    // All three copies end up as the same line, with other.desktop listed once although two copies
    // named it. The repeated group header stays where it was; the groups are not merged.
    EXPECT_EQ(readFile(userList()), "[Default Applications]\n" + rewritten + "text/plain=editor.desktop;\n" +
                                        rewritten + "[Added Associations]\napplication/zip=other.desktop;\n"
                                                    "[Default Applications]\n" + rewritten);

    // A separate process parses the file with GLib's own key file reader and prints the first id
    // of the list, so the check does not rest on the code under test.
    const QString script = QStringLiteral("import sys\nfrom gi.repository import GLib\nk = GLib.KeyFile()\n"
                                          "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                                          "print(k.get_string_list('Default Applications', 'application/zip')[0])\n");
    QByteArray output;
    // Needs the system Python with the GLib bindings; without them the script exits with an error
    // and the test fails, showing the captured output.
    ASSERT_EQ(testsupport::runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, userList()},
                                   {}, &output),
              0)
        << output.constData();
    EXPECT_EQ(output.trimmed(), "kelvra.desktop");
}

TEST_F(DefaultHandlers, AFileWithoutTheGroupGetsItAtTheEnd) {
    // The last line has no newline. The write must end it first, or the added text would run on
    // from editor.desktop and spoil that entry.
    ASSERT_TRUE(writeFile(userList(), "[Added Associations]\ntext/plain=editor.desktop;"));
    EXPECT_TRUE(platform::setDefaultApplication(QStringLiteral("application/x-7z-compressed"),
                                                QStringLiteral("kelvra.desktop")));
    EXPECT_EQ(readFile(userList()),
              QByteArray("[Added Associations]\ntext/plain=editor.desktop;\n\n"
                         "[Default Applications]\napplication/x-7z-compressed=kelvra.desktop;\n"));

    // With no list at all the file is created, and the group starts on the first line without a
    // blank line before it.
    QFile::remove(userList());
    EXPECT_TRUE(platform::setDefaultApplication(QStringLiteral("x-scheme-handler/ordane"),
                                                QStringLiteral("kelvra.desktop")));
    EXPECT_EQ(readFile(userList()),
              QByteArray("[Default Applications]\nx-scheme-handler/ordane=kelvra.desktop;\n"));
}

TEST_F(DefaultHandlers, ALinkedListStaysALinkAndItsTargetChanges) {
    // Kept in a dotfiles folder and linked into place.
    const QString target = sandbox(QStringLiteral("dotfiles/mimeapps.list"));
    ASSERT_TRUE(writeFile(target, "[Default Applications]\ntext/plain=editor.desktop;\n"));
    // A link cannot be made in a folder that does not exist yet.
    QDir().mkpath(configHome());
    ASSERT_TRUE(QFile::link(target, userList()));
    EXPECT_TRUE(
        platform::setDefaultApplication(QStringLiteral("application/zip"), QStringLiteral("kelvra.desktop")));
    // Replacing the file by renaming a new one over it would leave a plain file here and the
    // linked target unchanged; the write has to go through the link.
    EXPECT_TRUE(QFileInfo(userList()).isSymLink());
    EXPECT_EQ(
        readFile(target),
        QByteArray("[Default Applications]\ntext/plain=editor.desktop;\napplication/zip=kelvra.desktop;\n"));
}

TEST_F(DefaultHandlers, ReadingFollowsThePrecedenceOfTheFiles) {
    const QString type = QStringLiteral("application/vnd.rar");
    // Lowest first: system data, user data, system configuration, user configuration.
    writeFile(sandbox(QStringLiteral("usr/share/applications/mimeapps.list")),
              "[Default Applications]\napplication/vnd.rar=other.desktop;\n");
    // Each step writes a list of higher rank and expects the other id than the step before, so an
    // answer that did not move would show that the new file was ignored.
    EXPECT_EQ(platform::defaultApplication(type), QStringLiteral("other.desktop"));
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/mimeapps.list"),
              "[Default Applications]\napplication/vnd.rar=kelvra.desktop;\n");
    EXPECT_EQ(platform::defaultApplication(type), QStringLiteral("kelvra.desktop"));
    writeFile(sandbox(QStringLiteral("etc/xdg/mimeapps.list")),
              "[Default Applications]\napplication/vnd.rar=missing.desktop;other.desktop;\n");
    // An id that is not installed is passed over.
    EXPECT_EQ(platform::defaultApplication(type), QStringLiteral("other.desktop"));
    writeFile(userList(), "[Default Applications]\napplication/vnd.rar=kelvra.desktop;\n");
    EXPECT_EQ(platform::defaultApplication(type), QStringLiteral("kelvra.desktop"));
    // A list whose name starts with the current desktop's name outranks the plain mimeapps.list in
    // the same folder, so it beats even the user's own list.
    writeFile(configHome() + QStringLiteral("/kelvratest-mimeapps.list"),
              "[Default Applications]\napplication/vnd.rar=other.desktop;\n");
    EXPECT_EQ(platform::defaultApplication(type), QStringLiteral("other.desktop"));
}

TEST_F(DefaultHandlers, ADesktopFileThatShadowsTheWriteMakesItFail) {
    writeFile(configHome() + QStringLiteral("/kelvratest-mimeapps.list"),
              "[Default Applications]\napplication/zip=other.desktop;\n");
    // The user's list is written, but the desktop's own list still answers with other.desktop. The
    // return value tells whether the default took effect, not whether the file could be written.
    EXPECT_FALSE(
        platform::setDefaultApplication(QStringLiteral("application/zip"), QStringLiteral("kelvra.desktop")));
    EXPECT_EQ(platform::defaultApplication(QStringLiteral("application/zip")),
              QStringLiteral("other.desktop"));

    // Not installed: written, but the read-back does not find it.
    EXPECT_FALSE(platform::setDefaultApplication(QStringLiteral("application/x-tar"),
                                                 QStringLiteral("absent.desktop")));
}

TEST_F(DefaultHandlers, AliasesAreOneTypeAndTheCatchAllIsNeverWritten) {
    // Written under the canonical name, read back through the alias.
    EXPECT_TRUE(platform::setDefaultApplication(QStringLiteral("application/x-gzip"),
                                                QStringLiteral("kelvra.desktop")));
    // The newline in front makes this match a whole line, so a longer key that merely ends in the
    // same text would not pass.
    EXPECT_TRUE(readFile(userList()).contains("\napplication/gzip=kelvra.desktop;\n"));
    EXPECT_EQ(platform::defaultApplication(QStringLiteral("application/x-gzip")),
              QStringLiteral("kelvra.desktop"));

    // Another program's entry under an alias still counts for the type.
    writeFile(userList(), "[Default Applications]\napplication/x-rar=other.desktop;\n");
    EXPECT_EQ(platform::defaultApplication(QStringLiteral("application/vnd.rar")),
              QStringLiteral("other.desktop"));

    // Taken before the refused calls, so that one comparison at the end covers them all.
    const QByteArray settled = readFile(userList());
    // The catch-all type, an empty string and a name without a slash are no usable types. The
    // other two would break the file's syntax: a line break could start a group of its own, and an
    // equals sign would end the key early, leaving a/b with the value c and more.
    for (const QString& refused :
         {QStringLiteral("application/octet-stream"), QString(), QStringLiteral("zip"),
          QStringLiteral("application/zip\n[Evil]"), QStringLiteral("a/b=c")})
        EXPECT_FALSE(platform::setDefaultApplication(refused, QStringLiteral("kelvra.desktop")))
            << qPrintable(refused);
    // The application id is checked as well: it has to be a plain file name, not a path that leads
    // out of the applications folder.
    EXPECT_FALSE(platform::setDefaultApplication(QStringLiteral("application/zip"),
                                                 QStringLiteral("../kelvra.desktop")));
    // The false results are not proof enough, because a write whose read-back fails also returns
    // false. Only the unchanged bytes show that nothing was written.
    EXPECT_EQ(readFile(userList()), settled);
}

TEST_F(DefaultHandlers, ApplicationNamesComeFromDesktopFiles) {
    EXPECT_EQ(platform::applicationName(QStringLiteral("other.desktop")), QStringLiteral("Other Archiver"));
    // An id without a desktop file gives an empty name, not an error.
    EXPECT_EQ(platform::applicationName(QStringLiteral("absent.desktop")), QString());
    // The machine's applications are out of sight.
    EXPECT_EQ(platform::desktopFilePath(QStringLiteral("org.gnome.Nautilus.desktop")), QString());
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; an empty type means that no type is expected.
struct TypeCase {
    const char* name;
    const char* extension;
    const char* type;
};

class ContentTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, ExtensionGivesTheCanonicalTypeOrNone) {
    // QString treats null and empty as equal, so the rows with an empty type accept either form of
    // no answer.
    EXPECT_EQ(platform::contentTypeForExtension(QString::fromUtf8(GetParam().extension)),
              QString::fromUtf8(GetParam().type));
}

// The extension may come with or without its dot and in any case: .ZIP and zip give the same type.
// The gz and rar rows expect the canonical names, not the x- aliases. An unknown or empty
// extension gives no type rather than the catch-all.
INSTANTIATE_TEST_SUITE_P(Extensions, ContentTypes,
                         ::testing::Values(TypeCase{"Zip", "zip", "application/zip"},
                                           TypeCase{"DottedUpperCase", ".ZIP", "application/zip"},
                                           TypeCase{"SevenZip", "7z", "application/x-7z-compressed"},
                                           TypeCase{"Gzip", "gz", "application/gzip"},
                                           TypeCase{"Rar", "rar", "application/vnd.rar"},
                                           TypeCase{"Unknown", "kelvraunknown", ""},
                                           TypeCase{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContentTypeNames, AliasesBecomeCanonicalAndTheCatchAllIsNoType) {
    EXPECT_EQ(platform::canonicalContentType(QStringLiteral("application/x-gzip")),
              QStringLiteral("application/gzip"));
    EXPECT_EQ(platform::canonicalContentType(QStringLiteral("application/x-rar")),
              QStringLiteral("application/vnd.rar"));
    // The catch-all becomes an empty string, the same value that stands for no type elsewhere, and
    // setDefaultApplication refuses both.
    EXPECT_EQ(platform::canonicalContentType(QStringLiteral("application/octet-stream")), QString());
    // A name that is no alias passes through unchanged; URL scheme handlers take this path and can
    // be given a default like file types.
    EXPECT_EQ(platform::canonicalContentType(QStringLiteral("x-scheme-handler/ordane")),
              QStringLiteral("x-scheme-handler/ordane"));
    // Only the presence of a description is checked, not its wording.
    EXPECT_FALSE(platform::contentTypeDescription(QStringLiteral("application/zip")).isEmpty());
    EXPECT_EQ(platform::contentTypeDescription(QStringLiteral("application/octet-stream")), QString());
}

} // namespace
