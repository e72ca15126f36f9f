// The file managers' integration files as ordane-pluginkit installs them from an extension
// folder whose path holds characters each format must quote: read back by GLib's own
// key-file and command-line parsers and by Python's compiler, the path is the install path.

#include "FakeInstallTree.h"
#include "OrdaneFinderSync/FinderSync.h"
#include "Platform/Integration/DefaultHandlers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

namespace {

// Installs the extension from fake install trees with the plugin tool and checks the files this
// leaves in the user's data folder. Most tests add the extension with -a and then enable it with
// -e use, in that order, before they read anything. The helpers hand an installed file to a Python
// script that uses GLib and turn its JSON answer into an argument list. That list is compared with
// the expected one or, for Nemo's conditions, run as a command. The Dolphin menus are instead
// matched against the MIME types known to Qt.
const QString identifier = QStringLiteral("app.kelvra.Kelvra.OrdaneFinderSync");

// Returns the tool's exit status. The output is collected only when a caller asks for it.
int pluginKit(const QStringList& arguments, QByteArray* output = nullptr) {
    return testsupport::runTool(QStringLiteral(FINDER_SYNC_PLUGINKIT), arguments, {}, output);
}

QString dataHome() {
    return qEnvironmentVariable("XDG_DATA_HOME");
}

QJsonObject readWithGlib(const QStringList& arguments) {
    QByteArray output;
    const int status = testsupport::runTool(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(FINDER_SYNC_TEST_SOURCE_DIR "/glib_reader.py")} + arguments, {}, &output);
    EXPECT_EQ(status, 0) << output.constData();
    // Text may precede the JSON, so parsing starts at the last line that opens with a brace. In
    // "note\n{..." the match is at 4 and parsing starts at 5. Without a match, -1 + 1 gives 0 and
    // the whole output is parsed.
    return QJsonDocument::fromJson(output.mid(output.lastIndexOf("\n{") + 1)).object();
}

// A result without "argv" gives an empty list, which is also what a failed read ends in.
QStringList argv(const QJsonObject& result) {
    QStringList list;
    for (const QJsonValue& value : result.value(QStringLiteral("argv")).toArray())
        list.append(value.toString());
    return list;
}

// One command line in an installed file: where it stands, and the arguments expected between the
// host's path and the selected paths.
struct CommandLine {
    QString file; // below the data folder
    QString group;
    QString key;
    QStringList arguments; // after the host
};

// Every command line of every installed file, with what it must run.
QList<CommandLine> commandLines() {
    const QString dolphin = QStringLiteral("/kio/servicemenus/ordane-finder-sync-");
    const QString nemo = QStringLiteral("/nemo/actions/ordane-finder-sync-");
    const QString action = QStringLiteral("Desktop Action ");
    QList<CommandLine> lines{
        {dolphin + "extract.desktop", action + "ordaneExtractTo", "Exec", {"extract-to", "--"}},
        {dolphin + "extract.desktop", action + "ordaneExtractHere", "Exec", {"extract-here", "--"}},
        {dolphin + "compress-one.desktop", action + "ordaneCompress", "Exec", {"compress", "--"}},
        {dolphin + "compress.desktop", action + "ordaneCompress", "Exec", {"compress", "--"}},
    };
    // Each of the three actions has a Nemo file with two command lines, one that runs the action
    // and one that asks whether to show it. With Dolphin's four this makes ten lines.
    for (const QString name : {"extract-to", "extract-here", "compress"}) {
        const QString file = nemo + name + QStringLiteral(".nemo_action");
        lines.append({file, "Nemo Action", "Exec", {name, "--"}});
        lines.append({file, "Nemo Action", "Conditions", {"offers", name, "--"}});
    }
    return lines;
}

TEST(IntegrationFilesTest, InstallPathsAreQuotedForEachFormat) {
    QTemporaryDir files(testsupport::sandboxRoot() + QStringLiteral("/files-XXXXXX"));
    // These files are never created, as their paths are only passed as arguments. The names hold a
    // field code, a command substitution, backticks, both quotes and a backslash, all of which
    // must arrive unchanged.
    const QStringList selection{files.filePath(QStringLiteral("one two %F.zip")),
                                files.filePath(QStringLiteral("$(touch pwned) `x`;'q\"\\s.txt"))};
    // Each folder carries a character that is special to at least one format. In a key file \s
    // stands for a space, so an unescaped back\sslash would be read back as "back slash". The last
    // folder combines them all.
    const char* const folders[] = {"with space", "quo\"te", "dol$HOME", "back`tick`", "per%Fcent",
                                   "back\\sslash",  "semi;colon", "all \"$`%F\\s\\\\;'"};
    for (const char* folder : folders) {
        // Adds the folder's name to any failure inside this round.
        SCOPED_TRACE(folder);
        const FakeInstallTree tree(FakeInstallTree::Entry{}, QString::fromUtf8(folder));
        // Every round installs again from its own tree, so the files read below have to name the
        // new path and not that of the round before.
        ASSERT_EQ(pluginKit({"-a", tree.extensionPath()}), 0);
        ASSERT_EQ(pluginKit({"-e", "use", "-i", identifier}), 0);

        // The Nautilus extension is a Python module, so the host's path is checked here as a
        // string literal rather than as part of a command line.
        const QJsonObject module =
            readWithGlib({"python", dataHome() + "/nautilus-python/extensions/ordane_finder_sync.py"});
        EXPECT_EQ(module.value(QStringLiteral("host")).toString(), tree.hostPath());
        for (const CommandLine& line : commandLines()) {
            const QJsonObject result =
                readWithGlib(QStringList{"exec", dataHome() + line.file, line.group, line.key} + selection);
            // The whole list is compared: a path split at a space, an expanded %F or a lost
            // backslash would change its length or one of its elements.
            EXPECT_EQ(argv(result), QStringList{tree.hostPath()} + line.arguments + selection)
                << qPrintable(line.file + QLatin1Char(' ') + line.key);
        }
    }
    // The file would appear in the working directory if a shell had carried out the substitution
    // in the second file name.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST(IntegrationFilesTest, APathWithAControlCharacterIsRefused) {
    // Line feed, carriage return and tab are each tried alone, so refusing one of them does not
    // hide another that gets through.
    for (const char* folder : {"line\nfeed", "carriage\rreturn", "tab\tulator"}) {
        const FakeInstallTree tree(FakeInstallTree::Entry{}, QString::fromUtf8(folder));
        QByteArray output;
        EXPECT_EQ(pluginKit({"-a", tree.extensionPath()}, &output), 1) << folder;
        EXPECT_TRUE(output.contains("control characters")) << output.constData();
        // The failed -a must leave no entry behind, so asking for the identifier prints nothing.
        pluginKit({"-m", "-i", identifier}, &output);
        EXPECT_TRUE(output.isEmpty()) << "nothing registered: " << output.constData();
    }
    // The refusal has to come before any integration file is written. The check needs a data
    // folder in which no earlier installation has left this file.
    EXPECT_FALSE(QFile::exists(dataHome() + "/nemo/actions/ordane-finder-sync-compress.nemo_action"));
}

// The titles of menus written into files are the host's, whatever its name holds.
TEST(IntegrationFilesTest, TitlesAndIconAreTheHosts) {
    FakeInstallTree::Entry entry;
    entry.name = "Kel\\\\vra; 5";
    // An absolute path with a space, which must reach the menus unchanged, neither shortened to an
    // icon name nor cut.
    entry.icon = "/opt/icons/kel vra.png";
    const FakeInstallTree tree(entry);
    ASSERT_EQ(pluginKit({"-a", tree.extensionPath()}), 0);
    ASSERT_EQ(pluginKit({"-e", "use", "-i", identifier}), 0);
    const QString nemo = dataHome() + "/nemo/actions/ordane-finder-sync-";
    const QString dolphin = dataHome() + "/kio/servicemenus/ordane-finder-sync-";
    // Nemo and Dolphin use different keys for the icon, so each case names its own.
    const struct {
        QString file;
        QString group;
        QString iconKey;
        QString title;
    } cases[] = {
        {nemo + "extract-to.nemo_action", "Nemo Action", "Icon-Name", "Use “Kel\\vra; 5” to Extract To..."},
        {nemo + "compress.nemo_action", "Nemo Action", "Icon-Name", "Use “Kel\\vra; 5” to Compress"},
        {dolphin + "extract.desktop", "Desktop Action ordaneExtractHere", "Icon",
         "Use “Kel\\vra; 5” to Extract Here"},
        {dolphin + "compress-one.desktop", "Desktop Action ordaneCompress", "Icon", "Use “Kel\\vra; 5” to Compress"},
    };
    for (const auto& c : cases) {
        QByteArray output;
        // GLib's get_string undoes the key file's escapes, so the comparison is with the text a
        // file manager would see and not with the raw line.
        const QString script = QStringLiteral(
            "import sys, json\nfrom gi.repository import GLib\nk = GLib.KeyFile()\n"
            "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
            "print(json.dumps([k.get_string(sys.argv[2], 'Name'), k.get_string(sys.argv[2], sys.argv[3])]))\n");
        // With -c the script itself takes the place of argv[0], so the file, the group and the
        // icon key arrive as argv[1] to argv[3].
        ASSERT_EQ(testsupport::runTool(QStringLiteral("/usr/bin/python3"), {"-c", script, c.file, c.group, c.iconKey},
                                       {}, &output),
                  0)
            << output.constData();
        const QJsonArray values = QJsonDocument::fromJson(output).array();
        EXPECT_EQ(values[0].toString(), c.title) << qPrintable(c.file);
        EXPECT_EQ(values[1].toString(), QString::fromUtf8(entry.icon)) << qPrintable(c.file);
    }
}

// Nemo asks the host at menu time: each action's condition, run as Nemo runs it, holds
// exactly when the host's menu for the selection has that action.
TEST(IntegrationFilesTest, NemoConditionsAskTheHost) {
    const FakeInstallTree tree;
    ASSERT_EQ(pluginKit({"-a", tree.extensionPath()}), 0);
    ASSERT_EQ(pluginKit({"-e", "use", "-i", identifier}), 0);
    QTemporaryDir files(testsupport::sandboxRoot() + QStringLiteral("/files-XXXXXX"));
    auto file = [&](const char* name) {
        const QString path = files.filePath(QString::fromUtf8(name));
        testsupport::writeFile(path, "data");
        return path;
    };
    // A folder with an archive's name: the extension alone must not be enough to offer extraction.
    QDir().mkpath(files.filePath(QStringLiteral("photos.zip")));
    const QStringList extract{"extract-to", "extract-here"};
    const QStringList compress{"compress"};
    // Extraction is offered for a single archive file, and compression for any other selection
    // here that does not contain the application. Two archives are therefore compressed, and the
    // application's presence empties the menu even beside an archive.
    const struct {
        const char* name;
        QStringList selection;
        QStringList offered;
    } cases[] = {
        {"one archive", {file("a b.zip")}, extract},
        {"one other file", {file("notes.txt")}, compress},
        {"a folder named like an archive", {files.filePath(QStringLiteral("photos.zip"))}, compress},
        {"two archives", {file("x.zip"), file("y.rar")}, compress},
        {"Kelvra itself", {tree.applicationPath()}, {}},
        {"Kelvra among others", {file("z.zip"), tree.applicationPath()}, {}},
    };
    for (const auto& c : cases) {
        for (const QString action : {"extract-to", "extract-here", "compress"}) {
            const QString actionFile = dataHome() + "/nemo/actions/ordane-finder-sync-" + action + ".nemo_action";
            // The condition is read from the installed file with the selection filled in, so its
            // quoting is tested along with the host's answer.
            const QStringList command =
                argv(readWithGlib(QStringList{"exec", actionFile, "Nemo Action", "Conditions"} + c.selection));
            // Fatal, because the next step takes the first element as the program to run.
            ASSERT_FALSE(command.isEmpty());
            // Exit status 0 means that the action is offered. For "notes.txt", compress must give
            // 0 and both extractions something else.
            EXPECT_EQ(testsupport::runTool(command.first(), command.mid(1)) == 0, c.offered.contains(action))
                << c.name << ' ' << qPrintable(action);
        }
    }
}

// Dolphin matches a service menu by the item's type and the types it inherits; the names
// of its Desktop Entry keys are KIO's.
struct DolphinMenu {
    QString name;
    QStringList types;
    QStringList excluded;

    static DolphinMenu read(const QString& name) {
        const QString path = dataHome() + "/kio/servicemenus/ordane-finder-sync-" + name + ".desktop";
        const platform::KeyFileLines lines = platform::KeyFileLines::fromBytes(testsupport::readFile(path));
        // The excluded types are separated by commas, unlike the MimeType list, so they are split
        // by hand.
        const QString excluded = QString::fromUtf8(lines.value("Desktop Entry", "ExcludeServiceTypes"));
        // Splitting an empty string would give a list with one empty entry, not an empty list.
        return {name, lines.values("Desktop Entry", "MimeType"),
                excluded.isEmpty() ? QStringList{} : excluded.split(QLatin1Char(','))};
    }
    // "all/all" is a wildcard and no real type, so it is compared as text. For other entries,
    // inherits() also holds when the type is the entry itself.
    static bool matches(const QMimeType& type, const QStringList& list) {
        return std::any_of(list.begin(), list.end(), [&](const QString& entry) {
            return entry == QLatin1String("all/all") || type.inherits(entry);
        });
    }
    // An exclusion outweighs a match, which lets a menu name a broad type and leave out some of
    // its descendants.
    bool offers(const QMimeType& type) const { return matches(type, types) && !matches(type, excluded); }
};

// One item of each type the desktop knows: Dolphin offers extraction exactly where the
// host does, by the extension of the names the type stands for, and compression
// everywhere else. A type whose names fall on both sides (".7z" and ".7z.001") cannot tell
// them apart, and a type without names is known by content alone: those are left out.
TEST(IntegrationFilesTest, DolphinOffersExtractionForTheTypesOfTheHostsExtensions) {
    const FakeInstallTree tree;
    ASSERT_EQ(pluginKit({"-a", tree.extensionPath()}), 0);
    ASSERT_EQ(pluginKit({"-e", "use", "-i", identifier}), 0);
    const FinderSync sync(tree.extensionPath());
    const DolphinMenu extract = DolphinMenu::read("extract");
    // These two menus share the single items between them, and their offers are added up below. An
    // item that both offered would show the entry twice.
    const QList<DolphinMenu> compress{DolphinMenu::read("compress-one"), DolphinMenu::read("compress-documents")};

    const QMimeDatabase database;
    // Without these types in the database the loop would still run, but it would miss formats that
    // are archives inside and documents by name.
    for (const char* name : {"application/zip", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                             "application/epub+zip", "application/vnd.android.package-archive",
                             "application/vnd.oasis.opendocument.text"})
        ASSERT_TRUE(database.mimeTypeForName(name).isValid()) << name << ": the desktop's type database";
    int checked = 0;
    for (const QMimeType& type : database.allMimeTypes()) {
        // Collects the answers for all suffixes of a type: no element means it has no names, one
        // that they agree, two that they fall on both sides.
        QSet<bool> sides;
        // Only the part after the last dot counts, in lower case: "tar.gz" is looked up as "gz"
        // and "7z.001" as "001".
        for (const QString& suffix : type.suffixes())
            sides.insert(sync.supportedArchiveExtensions().contains(suffix.section(QLatin1Char('.'), -1).toLower()));
        if (sides.size() != 1)
            continue;
        const bool archive = *sides.begin();
        const int compressMenus = int(std::count_if(compress.begin(), compress.end(),
                                                    [&](const DolphinMenu& menu) { return menu.offers(type); }));
        EXPECT_EQ(extract.offers(type), archive) << qPrintable(type.name());
        // Exactly one compression menu for a type that is not an archive, and none for an archive:
        // a gap and an overlap both fail.
        EXPECT_EQ(compressMenus, archive ? 0 : 1) << qPrintable(type.name());
        ++checked;
    }
    // Guards against passing on a sparse type database, where the loop would skip nearly
    // everything and compare nothing.
    EXPECT_GT(checked, 100);
}

} // namespace
