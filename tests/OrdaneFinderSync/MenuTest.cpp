// The context menu over real files in a fake install tree: which commands a selection
// gets, the names and icon they carry, and the host's printed form of it.

#include "FakeInstallTree.h"
#include "OrdaneFinderSync/ExtensionMain.h"
#include "OrdaneFinderSync/FinderSync.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// The name in the curly quotes is what the fake tree's desktop entry supplies, so these texts hold
// while that entry reads "Kelvra". The quotes are part of the compared text.
const QString extractTo = QStringLiteral("Use “Kelvra” to Extract To...");
const QString extractHere = QStringLiteral("Use “Kelvra” to Extract Here");
const QString compressTitle = QStringLiteral("Use “Kelvra” to Compress");

// Every test gets a new fixture, so a rewritten desktop entry or a changed selection does not
// reach the next test. The members are built in the order they are declared, and sync_ has to come
// after tree_ because its initialiser asks the tree for the extension path.
class FinderMenuTest : public ::testing::Test {
protected:
    // Creates the file and returns its path as file-system bytes, the form a selection takes. The
    // content is the word "data" whatever the extension, so a test that gets extract commands for
    // such a file shows that the name decides, not the content.
    QByteArray file(const QString& name) {
        const QString path = files_.filePath(name);
        testsupport::writeFile(path, "data");
        return QFile::encodeName(path);
    }
    QByteArray folder(const QString& name) {
        const QString path = files_.filePath(name);
        QDir().mkpath(path);
        return QFile::encodeName(path);
    }
    // Selects first and builds the menu second, since makeMenu works on the selection last set. No
    // menu at all and a menu without items both come back as an empty list; tests that need to
    // tell them apart call makeMenu themselves.
    QStringList titles(FinderSync& sync, const QList<QByteArray>& selection, int kind = 0) {
        sync.setSelectedItemURLs(selection);
        const auto menu = sync.makeMenu(kind);
        QStringList result;
        if (!menu)
            return result;
        for (const FinderMenuItem& item : menu->items)
            result.append(item.title);
        return result;
    }

    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder with the
    // fixture.
    QTemporaryDir files_{testsupport::sandboxRoot() + QStringLiteral("/files-XXXXXX")};
    FakeInstallTree tree_;
    FinderSync sync_{tree_.extensionPath()};
};

// The extract commands need exactly one existing regular file whose last extension is an
// archive's. "backup.tar.gz" is judged by "gz" and passes, "data.7z.001" by "001" and does not.
TEST_F(FinderMenuTest, SelectionDecidesTheCommands) {
    const QStringList extract{extractTo, extractHere};
    const QStringList compress{compressTitle};
    const struct {
        const char* name;
        QList<QByteArray> selection;
        QStringList expected;
    } cases[] = {
        {"archive with upper-case extension", {file("Backup.ZIP")}, extract},
        {"last extension counts", {file("backup.tar.gz")}, extract},
        {"split volume is no archive", {file("data.7z.001")}, compress},
        {"folder named like an archive", {folder("photos.zip")}, compress},
        {"two archives", {file("a.zip"), file("b.rar")}, compress},
        {"plain file", {file("notes.txt")}, compress},
        {"vanished archive", {QFile::encodeName(files_.filePath("gone.zip"))}, compress},
        {"nothing selected", {}, {}},
    };
    // The table is complete before this loop starts, so its files already exist, except
    // "gone.zip", which is just a path. One sync_ serves the whole table, so each selection must
    // fully replace the one before; the last row would otherwise still show a command.
    for (const auto& c : cases)
        EXPECT_EQ(titles(sync_, c.selection), c.expected) << c.name;
}

// Selecting the application suppresses the whole menu, even when other items are selected with it.
TEST_F(FinderMenuTest, TheApplicationItselfGetsNoMenu) {
    const QByteArray app = QFile::encodeName(tree_.applicationPath());
    const QByteArray link = QFile::encodeName(files_.filePath("kelvra-link"));
    // QFile::link takes the target first and the link's own path second. The link sits outside the
    // install tree, so it has to be resolved before it can be recognised as the application.
    ASSERT_TRUE(QFile::link(tree_.applicationPath(), QFile::decodeName(link)));
    EXPECT_TRUE(titles(sync_, {app}).isEmpty());
    EXPECT_TRUE(titles(sync_, {file("a.zip"), link}).isEmpty()) << "through a link, among others";
    EXPECT_EQ(titles(sync_, {folder("bin")}), QStringList{compressTitle}) << "a folder of the same name";
}

// The selection stays the same throughout and would give two commands, so an empty result for the
// other kinds can come from the kind alone.
TEST_F(FinderMenuTest, OnlyTheMenuForSelectedItems) {
    const QList<QByteArray> archive{file("a.zip")};
    EXPECT_EQ(titles(sync_, archive, FinderSync::contextualMenuForItems).size(), 2);
    for (int kind : {FinderSync::contextualMenuForContainer, FinderSync::contextualMenuForSidebar,
                     FinderSync::toolbarItemMenu})
        EXPECT_TRUE(titles(sync_, archive, kind).isEmpty()) << "kind " << kind;
}

TEST_F(FinderMenuTest, MenuCarriesTitleActionsAndIcon) {
    sync_.setSelectedItemURLs({file("a.tgz")});
    const auto menu = sync_.makeMenu(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, QStringLiteral("Finder Menu Title"));
    // An assertion rather than an expectation, because the lines below index the items and must
    // not run on a shorter list.
    ASSERT_EQ(menu->items.size(), 2);
    EXPECT_EQ(menu->items[0].action, QStringLiteral("extract-to"));
    EXPECT_EQ(menu->items[1].action, QStringLiteral("extract-here"));
    for (const FinderMenuItem& item : menu->items)
        EXPECT_EQ(item.icon, QStringLiteral("kelvra"));
}

// The same sync_ is asked again after each change to the desktop entry, so name and icon have to
// be read afresh on each call; a value kept from the first call would fail the second check.
TEST_F(FinderMenuTest, NameComesFromTheDesktopEntryThenTheProgram) {
    EXPECT_EQ(sync_.containingAppName(), QStringLiteral("Kelvra"));
    tree_.writeDesktopEntry({"Kelvra Beta", "/opt/k.png", "x"});
    EXPECT_EQ(sync_.containingAppName(), QStringLiteral("Kelvra Beta"));
    EXPECT_EQ(sync_.containingAppIcon(), QStringLiteral("/opt/k.png"));
    // An entry with an empty Name counts like no entry: the name falls back to the program's file
    // name, in lower case as it is on disk.
    tree_.writeDesktopEntry({"", "", ""});
    EXPECT_EQ(sync_.containingAppName(), QStringLiteral("kelvra")) << "empty Name: the program's file name";
    QFile::remove(tree_.root() + QStringLiteral("/share/applications/kelvra.desktop"));
    EXPECT_EQ(sync_.containingAppName(), QStringLiteral("kelvra"));
}

TEST_F(FinderMenuTest, OutsideAnInstallTreeThereIsNoApplication) {
    // An extension folder whose tree has no executable bin/kelvra.
    const QStringList variants{QStringLiteral("none"), QStringLiteral("not executable")};
    for (const QString& variant : variants) {
        QTemporaryDir root(testsupport::sandboxRoot() + QStringLiteral("/loose-XXXXXX"));
        // The extension lies four levels below the root, so the application belonging to it would
        // be bin/kelvra under that same root.
        const QString extension = root.path() + QStringLiteral("/lib/kelvra/PlugIns/OrdaneFinderSync.appex");
        QDir().mkpath(extension);
        // Here the program exists but, as the variant's name says, without execute permission;
        // existence alone must not make it the containing application.
        if (variant == QLatin1String("not executable"))
            testsupport::writeFile(root.path() + QStringLiteral("/bin/kelvra"), "#!/bin/sh\n");
        FinderSync loose(extension);
        EXPECT_TRUE(loose.containingAppURL().isEmpty()) << qPrintable(variant);
        // Without an application the name falls back to this fixed text, which then also appears
        // in the menu titles below. The menu itself is still offered, just without an icon.
        EXPECT_EQ(loose.containingAppName(), QStringLiteral("Pextor")) << qPrintable(variant);
        loose.setSelectedItemURLs({file("a.zip")});
        const auto menu = loose.makeMenu(0);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->items[0].title, QStringLiteral("Use “Pextor” to Extract To..."));
        EXPECT_TRUE(menu->items[0].icon.isEmpty());
    }
}

// Runs the host as a separate process, so the selection travels as command-line arguments. The
// printed form is the menu title on a line of its own, then one line per item with action, title
// and icon separated by tabs.
TEST_F(FinderMenuTest, HostPrintsTheMenu) {
    const QByteArray archive = file("Backup 2024 & more.zip");
    QByteArray output;
    ASSERT_EQ(testsupport::runTool(tree_.hostPath(), {"menu", "--", QFile::decodeName(archive)}, {}, &output),
              0);
    EXPECT_EQ(output, "Finder Menu Title\n"
                      "extract-to\tUse “Kelvra” to Extract To...\tkelvra\n"
                      "extract-here\tUse “Kelvra” to Extract Here\tkelvra\n");

    // Adding the folder makes it a selection of two, which turns the extract commands into the
    // compress command.
    ASSERT_EQ(testsupport::runTool(tree_.hostPath(),
                                   {"menu", "--kind", "0", "--", QFile::decodeName(archive), files_.path()},
                                   {}, &output),
              0);
    EXPECT_EQ(output, "Finder Menu Title\ncompress\tUse “Kelvra” to Compress\tkelvra\n");

    // No menu is a normal outcome: a kind other than 0, the application itself and an empty
    // selection print nothing and still exit with 0.
    for (const QStringList& none :
         {QStringList{"menu", "--kind", "1", "--", files_.path()},
          QStringList{"menu", "--", tree_.applicationPath()}, QStringList{"menu"}}) {
        EXPECT_EQ(testsupport::runTool(tree_.hostPath(), none, {}, &output), 0) << qPrintable(none.join(' '));
        EXPECT_TRUE(output.isEmpty()) << qPrintable(none.join(' ')) << output.constData();
    }
    // An unknown command or a kind that is not a number exits with 64, which callers can tell from
    // the 0 of an empty menu.
    EXPECT_EQ(testsupport::runTool(tree_.hostPath(), {"frobnicate", "x"}), 64);
    EXPECT_EQ(testsupport::runTool(tree_.hostPath(), {"menu", "--kind", "x"}), 64);
}

TEST_F(FinderMenuTest, NamesThatAreNotUtf8AreFoundByTheirBytes) {
    // Latin-1 "é": a name the file system holds but no UTF-8 text spells.
    const QByteArray name = files_.path().toUtf8() + "/caf\xe9.zip";
    // Opened through the C library because the raw byte must reach the file system unchanged; a
    // path held as QString could not carry it.
    FILE* f = std::fopen(name.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    sync_.setSelectedItemURLs({name});
    const auto menu = sync_.makeMenu(0);
    ASSERT_TRUE(menu);
    // Two items are the extract commands. Had the name been altered on the way, the file would
    // count as vanished and the menu would hold the single compress command.
    EXPECT_EQ(menu->items.size(), 2);
    // QTemporaryDir removes by text and cannot name this file.
    ::unlink(name.constData());
}

// Dolphin's files cannot tell every rule: a command the menu would not offer is refused
// when chosen, and the user hears of it from the desktop rather than from nothing at all.
TEST_F(FinderMenuTest, ARefusedCommandIsReportedThroughANotification) {
    const QString log = files_.filePath(QStringLiteral("notifications.log"));
    const QString notifier = files_.filePath(QStringLiteral("notify"));
    ASSERT_TRUE(writeScript(notifier, "printf '%s\\n' \"$@\" >> '" + QFile::encodeName(log) + "'\n"));
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::notificationTool), notifier);
    const QByteArray notes = file("notes.txt");
    const QByteArray app = QFile::encodeName(tree_.applicationPath());
    // Each row pairs a command with a selection whose menu lacks it: a plain file is no archive,
    // two archives can only be compressed, and the application rules out everything.
    const struct {
        const char* command;
        QList<QByteArray> selection;
    } refused[] = {
        {"extract-here", {notes}},
        {"extract-to", {file("a.zip"), file("b.zip")}},
        {"compress", {notes, app}},
    };
    for (const auto& c : refused) {
        // The notifier appends, so text left from the previous row would satisfy the wait below
        // too early and spoil the comparison.
        QFile::remove(log);
        QByteArray out;
        EXPECT_EQ(findersync::runHostCommand(sync_, QList<QByteArray>{c.command, "--"} + c.selection, &out), 1)
            << c.command;
        // The notifier may still be writing when the command returns. The message is its last
        // argument, so the end of that text means that the log is complete.
        ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(log).endsWith("items.\n"); }, 10000))
            << c.command;
        EXPECT_EQ(testsupport::readFile(log), "--app-name=Kelvra\n--icon=kelvra\n--\nKelvra\n"
                                              "“Kelvra” does not offer this command for the selected items.\n")
            << c.command;
    }
}

} // namespace
