// The file managers' glue as the registry tool (ordane-pluginkit) installs it: the Nautilus module run by the
// system Python against a fake host, and the Dolphin and Nemo command lines expanded with
// a selection and run.

#include "FakeInstallTree.h"
#include "OrdaneFinderSync/DesktopEntry.h"
#include "OrdaneFinderSync/FinderSync.h"
#include "Platform/Integration/DefaultHandlers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QByteArray fakeMenu = "Finder Menu Title\n"
                            "extract-to\tUse “Kelvra” to Extract To...\tkelvra\n"
                            "extract-here\tUse “Kelvra” to Extract Here\t\n";

class GlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_ = qEnvironmentVariable("XDG_DATA_HOME");
        QByteArray output;
        ASSERT_EQ(pluginKit({"-a", tree_.extensionPath()}, &output), 0) << output.constData();
        ASSERT_EQ(pluginKit({"-e", "use", "-i", "app.kelvra.Kelvra.OrdaneFinderSync"}, &output), 0)
            << output.constData();
        tree_.replaceHostWithFake(log(), fakeMenu);
    }

    static int pluginKit(const QStringList& arguments, QByteArray* output = nullptr) {
        return testsupport::runTool(QStringLiteral(FINDER_SYNC_PLUGINKIT), arguments, {}, output);
    }

    QString log() const { return tree_.root() + QStringLiteral("/host.log"); }

    // The host's runs so far, each a list of its arguments.
    QList<QStringList> runs() const {
        QList<QStringList> result;
        for (const QByteArray& line : testsupport::readFile(log()).split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments;
            for (const QByteArray& argument : line.split('\0'))
                arguments.append(QFile::decodeName(argument));
            arguments.removeLast(); // after the last NUL
            result.append(arguments);
        }
        return result;
    }

    QString file(const QString& name) {
        const QString path = files_.filePath(name);
        testsupport::writeFile(path, "data");
        return path;
    }

    QJsonObject driveNautilus(const QString& mode, const QStringList& paths) {
        QByteArray output;
        const int status = testsupport::runTool(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(FINDER_SYNC_TEST_SOURCE_DIR "/nautilus_driver.py"),
                        dataHome_ + QStringLiteral("/nautilus-python/extensions/ordane_finder_sync.py"),
                        mode} +
                paths,
            {}, &output);
        EXPECT_EQ(status, 0) << output.constData();
        return QJsonDocument::fromJson(output.mid(output.lastIndexOf("\n{") + 1)).object();
    }

    QString dataHome_;
    FakeInstallTree tree_;
    QTemporaryDir files_{testsupport::sandboxRoot() + QStringLiteral("/sel ection-XXXXXX")};
};

TEST_F(GlueTest, NautilusModuleAsksTheHostAndStartsTheChosenAction) {
    const QString archive = file("it's \"a\" zip.zip");
    const QJsonObject result = driveNautilus(QStringLiteral("items"), {archive});
    const QJsonArray items = result.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("label")).toString(),
              QStringLiteral("Use “Kelvra” to Extract To..."));
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("icon")).toString(), QStringLiteral("kelvra"));
    EXPECT_TRUE(items[1].toObject().value(QStringLiteral("icon")).isNull()) << "no icon name: none";

    // Both items were activated; each starts the host detached, so wait for its lines.
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs().size() == 3; }, 10000));
    const QList<QStringList> calls = runs();
    EXPECT_EQ(calls[0], (QStringList{"menu", "--kind", "0", "--", archive}));
    EXPECT_TRUE(calls.contains(QStringList{"extract-to", "--", archive}));
    EXPECT_TRUE(calls.contains(QStringList{"extract-here", "--", archive}));
}

TEST_F(GlueTest, NautilusBackgroundAndRemoteItems) {
    const QJsonObject background = driveNautilus(QStringLiteral("background"), {files_.path()});
    EXPECT_EQ(background.value(QStringLiteral("items")).toArray().size(), 2)
        << "the fake host answers anyway";
    // The driver activates both items too: wait for those runs, or one of them could write
    // the log again after it was removed below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs().size() == 3; }, 10000));
    EXPECT_EQ(runs().first(), (QStringList{"menu", "--kind", "1", "--", files_.path()}));

    QFile::remove(log());
    const QJsonObject remote = driveNautilus(QStringLiteral("remote"), {});
    EXPECT_TRUE(remote.value(QStringLiteral("items")).toArray().isEmpty());
    EXPECT_FALSE(QFile::exists(log())) << "the host is not asked about items that are not local";
}

TEST_F(GlueTest, NautilusPassesNamesOnAsBytes) {
    const QJsonObject result = driveNautilus(QStringLiteral("latin1"), {files_.path()});
    const QByteArray name = QFile::encodeName(files_.path()) + "/caf\xe9.zip";
    ASSERT_EQ(result.value(QStringLiteral("items")).toArray().size(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs().size() == 3; }, 10000));
    const QByteArray log = testsupport::readFile(this->log());
    const QByteArray separator = QByteArrayLiteral("\0--\0");
    EXPECT_TRUE(log.startsWith(QByteArrayLiteral("menu\0--kind\0"
                                                 "0") +
                               separator + name + '\0'));
    EXPECT_EQ(log.count(separator + name + '\0'), 3) << "the menu and both actions";
    // QTemporaryDir removes by text and cannot name this file.
    ::unlink(name.constData());
}

TEST_F(GlueTest, NautilusGivesUpOnAHostThatHangs) {
    writeScript(tree_.hostPath(), "exec sleep 30\n");
    const QJsonObject result = driveNautilus(QStringLiteral("items"), {file("a.zip")});
    EXPECT_TRUE(result.value(QStringLiteral("items")).toArray().isEmpty());
    EXPECT_LT(result.value(QStringLiteral("seconds")).toDouble(), 5.0);
}

// Every action of the installed Dolphin and Nemo files: its command line, expanded with a
// selection as the file manager does, runs the host with the action and the selection.
TEST_F(GlueTest, DolphinAndNemoCommandLinesRunTheHost) {
    const QStringList selection{file("one two.zip"), file("$(touch pwned) `x`;'q\".txt")};
    const QString dolphin = dataHome_ + QStringLiteral("/kio/servicemenus/");
    const QString nemo = dataHome_ + QStringLiteral("/nemo/actions/");
    const struct {
        QString file;
        QByteArray group;
        QString action;
    } cases[] = {
        {dolphin + "ordane-finder-sync-extract.desktop", "Desktop Action ordaneExtractTo", "extract-to"},
        {dolphin + "ordane-finder-sync-extract.desktop", "Desktop Action ordaneExtractHere", "extract-here"},
        {dolphin + "ordane-finder-sync-compress.desktop", "Desktop Action ordaneCompress", "compress"},
        {dolphin + "ordane-finder-sync-compress-one.desktop", "Desktop Action ordaneCompress", "compress"},
        {nemo + "ordane-finder-sync-extract-to.nemo_action", "Nemo Action", "extract-to"},
        {nemo + "ordane-finder-sync-extract-here.nemo_action", "Nemo Action", "extract-here"},
        {nemo + "ordane-finder-sync-compress.nemo_action", "Nemo Action", "compress"},
    };
    for (const auto& c : cases) {
        const platform::KeyFileLines lines = platform::KeyFileLines::fromBytes(testsupport::readFile(c.file));
        const auto command =
            findersync::expandExec(QString::fromUtf8(lines.value(c.group, "Exec")), selection);
        ASSERT_TRUE(command) << qPrintable(c.file);
        QFile::remove(log());
        EXPECT_EQ(testsupport::runTool(command->first(), command->mid(1)), 0) << qPrintable(c.file);
        ASSERT_EQ(runs().size(), 1) << qPrintable(c.file);
        EXPECT_EQ(runs().first(), (QStringList{c.action, "--"} + selection)) << qPrintable(c.file);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// Dolphin decides by type and count: extraction for one item of an archive type the
// extension knows, compression for one item of any other type and for several.
TEST_F(GlueTest, DolphinMenusFollowTheRulesAsFarAsTypesReach) {
    const QString dolphin = dataHome_ + QStringLiteral("/kio/servicemenus/ordane-finder-sync-");
    auto read = [&](const char* name) {
        const QString path = dolphin + QLatin1String(name);
        EXPECT_TRUE(QFileInfo(path).isExecutable()) << name << ": KIO needs it";
        return platform::KeyFileLines::fromBytes(testsupport::readFile(path));
    };
    const auto extract = read("extract.desktop");
    const auto compressOne = read("compress-one.desktop");
    const auto compressMany = read("compress.desktop");
    EXPECT_EQ(extract.value("Desktop Entry", "X-KDE-RequiredNumberOfUrls"), "1");
    EXPECT_EQ(compressOne.value("Desktop Entry", "X-KDE-RequiredNumberOfUrls"), "1");
    EXPECT_EQ(compressMany.value("Desktop Entry", "X-KDE-MinNumberOfUrls"), "2");
    EXPECT_EQ(compressMany.values("Desktop Entry", "MimeType"), QStringList{"all/all"});
    EXPECT_EQ(compressOne.values("Desktop Entry", "MimeType"), QStringList{"all/all"});

    // Every extension the host extracts has its type in the extraction menu, and the single
    // compression menu leaves out exactly those types.
    const QStringList archiveTypes = extract.values("Desktop Entry", "MimeType");
    const QMimeDatabase database;
    const FinderSync sync(tree_.extensionPath());
    for (const QString& extension : sync.supportedArchiveExtensions()) {
        const QMimeType type =
            database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (!type.isDefault()) {
            EXPECT_TRUE(archiveTypes.contains(type.name())) << qPrintable(extension + ' ' + type.name());
        }
    }
    const QStringList excluded =
        QString::fromUtf8(compressOne.value("Desktop Entry", "ExcludeServiceTypes")).split(QLatin1Char(','));
    EXPECT_EQ(excluded, archiveTypes);

    // Removing the registration takes the files away again.
    ASSERT_EQ(pluginKit({"-r", tree_.extensionPath()}), 0);
    EXPECT_FALSE(QFile::exists(dolphin + "extract.desktop"));
    EXPECT_FALSE(
        QFile::exists(dataHome_ + QStringLiteral("/nautilus-python/extensions/ordane_finder_sync.py")));
}

} // namespace
