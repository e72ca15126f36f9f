// Requests handed to a fake Kelvra over the one-instance channel: the URL route, the
// command-file route of the store variant, the start of a Kelvra that is not running,
// and the scheme handler when the extension lies in no install tree.

#include "FakeInstallTree.h"
#include "OrdaneFinderSync/FinderSync.h"
#include "OrdaneFinderSync/RequestURL.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Integration/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs FinderSync's actions on a worker thread while the test thread plays the running application
// on a socket in the sandbox. A test writes its files, sets the selection, usually calls listen()
// and then passes an action to run(). What arrives is appended to received_ and shown to
// onRequest_, and the test compares it with the expected URL or with the command file it names.
// Anything about a command file must be read inside onRequest_, because the file may be gone once
// run() returns. The last test uses neither the channel nor the install tree and watches a script
// registered for the scheme instead.
class HandOverTest : public ::testing::Test {
protected:
    // Both ends get the same socket path, but the channel is only created here. Nobody listens
    // until a test calls listen(), so a test can also begin without an instance. The two timeouts
    // add up to 10 seconds, which stays below the 15 seconds run() allows an action.
    void SetUp() override {
        FinderSync::HandOverOptions options;
        options.socketPath = testsupport::sandboxRoot() + QStringLiteral("/instance");
        options.launchTimeoutMs = 5000;
        options.acknowledgeTimeoutMs = 5000;
        sync_.setHandOverOptions(options);
        channel_ = std::make_unique<platform::InstanceChannel>(options.socketPath);
    }

    // Returns the encoded bytes of the path, not a QString, because selections are passed as raw
    // file name bytes.
    QByteArray file(const QString& name) {
        const QString path = files_.filePath(name);
        testsupport::writeFile(path, "data");
        return QFile::encodeName(path);
    }

    // Seen on receipt, as Kelvra takes a command file before the host hears back and
    // removes it.
    void listen() {
        // The arguments are recorded before onRequest_ runs, so a callback can already rely on
        // received_. An empty onRequest_ is skipped.
        channel_->setReceiver([this](platform::InstanceRequest& request) {
            received_.append(request.arguments);
            if (onRequest_)
                onRequest_(request);
        });
        // A failed ASSERT here leaves listen() and not the test that called it. The test goes on
        // and then fails on what it did not receive.
        ASSERT_TRUE(channel_->listen([](const platform::InstanceRequest&) {}));
    }

    // The action blocks on the channel, so it runs on a worker while this thread serves.
    bool run(const std::function<bool()>& action, const std::function<bool()>& beforeListening = {}) {
        QFuture<bool> future = QtConcurrent::run(action);
        // With a condition given, the socket opens only after the condition holds, so the action
        // first finds no instance there.
        if (beforeListening) {
            EXPECT_TRUE(testsupport::waitUntil(beforeListening, 10000));
            listen();
        }
        const bool finished = testsupport::waitUntil([&] { return future.isFinished(); }, 15000);
        EXPECT_TRUE(finished) << "the hand-over did not end";
        // Even after a timeout this blocks until the action ends. The worker uses members of the
        // fixture and must not outlive them, and result() needs a finished action anyway.
        future.waitForFinished();
        return future.result();
    }

    // A folder that does not exist gives an empty list too, so an empty result also covers the
    // case where the folder was never made.
    QStringList commandFiles() const {
        return QDir(sync_.commandFolder()).entryList({QStringLiteral("*.pextorcommand")}, QDir::Files);
    }

    // Members are initialised in the order of declaration, so tree_ has to stand before sync_,
    // which is built from its extension path.
    QTemporaryDir files_{testsupport::sandboxRoot() + QStringLiteral("/files-XXXXXX")};
    FakeInstallTree tree_;
    FinderSync sync_{tree_.extensionPath()};
    std::unique_ptr<platform::InstanceChannel> channel_;
    QStringList received_;
    std::function<void(const platform::InstanceRequest&)> onRequest_;
};

TEST_F(HandOverTest, ExtractionGoesToTheRunningInstance) {
    // The action runs in this process and so sees the variable. The token has to come out at the
    // other end as the request's activationToken.
    qputenv("XDG_ACTIVATION_TOKEN", "token-of-the-click");
    QByteArray token;
    // Each request overwrites the token, so the check below sees the one sent with the last
    // extraction.
    onRequest_ = [&](const platform::InstanceRequest& request) { token = request.activationToken; };
    listen();
    // The space, the ampersand and the non-ASCII letters each need escaping in the URL's query.
    const QByteArray archive = file("Fotos & Grüße.zip");
    sync_.setSelectedItemURLs({archive});
    EXPECT_TRUE(run([this] { return sync_.openWithOrdane(); }));
    EXPECT_TRUE(run([this] { return sync_.extractHere(); }));
    EXPECT_EQ(received_, (QStringList{findersync::extractionURL(QStringLiteral("extract-to"), archive),
                                      findersync::extractionURL(QStringLiteral("extract-here"), archive)}));
    // Both requests were served by the listening instance, so no start may have been noted.
    EXPECT_EQ(tree_.startCount(), 0);
    EXPECT_EQ(token, "token-of-the-click");

    // The menu was made for one archive; by the time the item is chosen there are two.
    sync_.setSelectedItemURLs({archive, file("b.zip")});
    EXPECT_FALSE(run([this] { return sync_.extractHere(); }));
    sync_.setSelectedItemURLs({file("notes.txt")});
    EXPECT_FALSE(run([this] { return sync_.openWithOrdane(); }));
    // Still the two requests from above: the refused actions returned false and sent nothing.
    EXPECT_EQ(received_.size(), 2);
}

TEST_F(HandOverTest, CompressionSendsItsURLAndNeverTheApplication) {
    listen();
    // The names are deliberately out of alphabetical order. The expected URL is built from the
    // same list, so sorting the selection on the way would show up as a difference.
    const QList<QByteArray> selection{file("c.txt"), file("a.txt"), file("b.txt")};
    sync_.setSelectedItemURLs(selection);
    EXPECT_TRUE(run([this] { return sync_.compress(); }));
    EXPECT_EQ(received_, QStringList{findersync::compressionURL(selection)});
    // No desktop entry with the store identifier is written in this test, so the compression
    // travels as a URL and leaves no command file.
    EXPECT_TRUE(commandFiles().isEmpty());

    // One ordinary file beside the application is not enough: the whole selection is refused,
    // rather than sent without the application.
    sync_.setSelectedItemURLs({file("d.txt"), QFile::encodeName(tree_.applicationPath())});
    EXPECT_FALSE(run([this] { return sync_.compress(); }));
    sync_.setSelectedItemURLs({});
    EXPECT_FALSE(run([this] { return sync_.compress(); }));
    EXPECT_EQ(received_.size(), 1);
}

TEST_F(HandOverTest, WithoutAnInstanceTheApplicationIsStartedOnce) {
    // The store identifier in the desktop entry is what selects the command-file route.
    tree_.writeDesktopEntry({"Kelvra", "kelvra", platform::bundle::storeIdentifier().toUtf8()});
    QByteArray content;
    // The file has to be read while the request is being handled, since it is deleted after the
    // acknowledgement.
    onRequest_ = [&](const platform::InstanceRequest& request) {
        content = testsupport::readFile(request.arguments.value(0));
    };
    sync_.setSelectedItemURLs({file("a.txt")});
    // The fake Kelvra only notes its start; this test then plays the instance it started.
    EXPECT_TRUE(run([this] { return sync_.compress(); }, [this] { return tree_.startCount() > 0; }));
    // Fatal, because first() must not be called on an empty list.
    ASSERT_EQ(received_.size(), 1);
    EXPECT_TRUE(received_.first().endsWith(QLatin1String(".pextorcommand")));
    EXPECT_TRUE(content.startsWith("{\"format\":\"7z\"")) << content.constData();
    EXPECT_FALSE(QFile::exists(received_.first()));
    // Waiting for the new instance must not launch it a second time.
    EXPECT_EQ(tree_.startCount(), 1);
}

TEST_F(HandOverTest, StoreVariantSendsACommandFileAndDeletesItOnceRead) {
    tree_.writeDesktopEntry({"Kelvra", "kelvra", platform::bundle::storeIdentifier().toUtf8()});
    const QList<QByteArray> selection{file("one.txt"), file("two words.txt"), file("three.txt")};
    QByteArray content;
    mode_t fileMode = 0;
    mode_t folderMode = 0;
    // Content and modes are taken during the request, as the file no longer exists when the checks
    // run. If stat fails, the mode stays 0 and the comparison below fails.
    onRequest_ = [&](const platform::InstanceRequest& request) {
        content = testsupport::readFile(request.arguments.value(0));
        struct stat st {};
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: 0100600 becomes 0600.
        if (::stat(QFile::encodeName(request.arguments.value(0)).constData(), &st) == 0)
            fileMode = st.st_mode & 07777;
        if (::stat(QFile::encodeName(sync_.commandFolder()).constData(), &st) == 0)
            folderMode = st.st_mode & 07777;
    };
    listen();
    sync_.setSelectedItemURLs(selection);
    EXPECT_TRUE(run([this] { return sync_.compress(); }));

    ASSERT_EQ(received_.size(), 1);
    const QString path = received_.first();
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kelvra-finder-sync"));
    // The name is a fixed prefix and a UUID in capitals without braces.
    static const QRegularExpression name(QStringLiteral(
        "^compress-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pextorcommand$"));
    EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << qPrintable(path);
    // File and folder are open to their owner alone, and no extra mode bit may be set.
    EXPECT_EQ(fileMode, 0600u);
    EXPECT_EQ(folderMode, 0700u);
    EXPECT_FALSE(QFile::exists(path)) << "acknowledged, so removed";

    EXPECT_FALSE(content.contains('\n')) << "compact JSON";
    // Text that does not parse gives an empty object, so the checks on its members fail instead of
    // crashing.
    const QJsonObject command = QJsonDocument::fromJson(content).object();
    EXPECT_EQ(command.value(QStringLiteral("format")).toString(), QStringLiteral("7z"));
    const QJsonArray sources = command.value(QStringLiteral("sources")).toArray();
    // Fatal, because the loop uses the same index for the selection. The sources must also keep
    // the selection's order.
    ASSERT_EQ(sources.size(), 3);
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QJsonObject source = sources[i].toObject();
        EXPECT_EQ(source.value(QStringLiteral("path")).toString(), QFile::decodeName(selection[i]));
        // By default Qt skips characters that are not Base64. With this option a damaged bookmark
        // gives a result that tests as false.
        const auto bookmark =
            QByteArray::fromBase64Encoding(source.value(QStringLiteral("bookmark")).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(bookmark);
        const auto resolved = platform::resolveBookmarkData(*bookmark);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->path, QFile::decodeName(selection[i]));
        EXPECT_FALSE(resolved->isStale);
        // Neither making nor resolving the bookmark may leave an access to the file open in this
        // process.
        EXPECT_EQ(platform::securityScopedAccessCount(QFile::decodeName(selection[i])), 0);
    }
}

TEST_F(HandOverTest, UnacknowledgedCommandFileStays) {
    tree_.writeDesktopEntry({"Kelvra", "kelvra", platform::bundle::storeIdentifier().toUtf8()});
    // A listener that takes the request and never answers.
    QLocalServer silent;
    // The same path as in SetUp(). It is free because channel_ never starts listening in this
    // test.
    ASSERT_TRUE(silent.listen(testsupport::sandboxRoot() + QStringLiteral("/instance")));
    FinderSync::HandOverOptions options;
    options.socketPath = silent.fullServerName();
    // The action waits this time out before it returns false, so a short value keeps the test
    // quick.
    options.acknowledgeTimeoutMs = 300;
    sync_.setHandOverOptions(options);
    sync_.setSelectedItemURLs({file("a.txt")});
    EXPECT_FALSE(run([this] { return sync_.compress(); }));
    // Without an answer the sender cannot know whether the file has been read yet, so it has to
    // remain.
    EXPECT_EQ(commandFiles().size(), 1);
    EXPECT_EQ(tree_.startCount(), 0) << "an instance is there, only silent";
}

TEST_F(HandOverTest, VanishedItemFallsBackToTheURL) {
    tree_.writeDesktopEntry({"Kelvra", "kelvra", platform::bundle::storeIdentifier().toUtf8()});
    listen();
    // The second path is only composed and no file is created for it. One missing item sends the
    // whole selection by URL, including the file that exists.
    const QList<QByteArray> selection{file("here.txt"), QFile::encodeName(files_.filePath("gone.txt"))};
    sync_.setSelectedItemURLs(selection);
    EXPECT_TRUE(run([this] { return sync_.compress(); }));
    EXPECT_EQ(received_, QStringList{findersync::compressionURL(selection)});
    EXPECT_TRUE(commandFiles().isEmpty());
}

// A command file's JSON text cannot carry such a name, and its text names another file
// (here one is there): the whole selection goes by URL, whose query keeps the bytes.
TEST_F(HandOverTest, ANameThatIsNotUtf8GoesByURLNotInACommandFile) {
    tree_.writeDesktopEntry({"Kelvra", "kelvra", platform::bundle::storeIdentifier().toUtf8()});
    listen();
    // The byte 0xFF never occurs in valid UTF-8, so decoding this name to a QString loses it.
    const QByteArray odd = QFile::encodeName(files_.path()) + "/bad\xff.txt";
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(odd), "data")) << "written under the lossy name";
    // A QString cannot name the target, so the file is first written under the decoded name and
    // then renamed with raw bytes.
    ASSERT_EQ(::rename(QFile::encodeName(QFile::decodeName(odd)).constData(), odd.constData()), 0);
    // Puts a real file at the lossy name, so checking that the decoded path exists would not
    // reveal the mistake. It must come after the rename, which would otherwise move this file
    // away.
    file(QStringLiteral(u"bad\ufffd.txt"));
    const QList<QByteArray> selection{file("a.txt"), odd};
    sync_.setSelectedItemURLs(selection);
    EXPECT_TRUE(run([this] { return sync_.compress(); }));
    EXPECT_EQ(received_, QStringList{findersync::compressionURL(selection)});
    // The raw byte is escaped as %FF. Had the name passed through a QString, the replacement
    // character would appear as %EF%BF%BD.
    EXPECT_TRUE(received_.value(0).contains(QLatin1String("bad%FF.txt")));
    EXPECT_TRUE(commandFiles().isEmpty());
}

TEST_F(HandOverTest, CommandFilesOlderThanADayAreRemoved) {
    const QString folder = sync_.commandFolder();
    QDir().mkpath(folder);
    const QString old = folder + QStringLiteral("/compress-OLD.pextorcommand");
    const QString fresh = folder + QStringLiteral("/compress-NEW.pextorcommand");
    const QString foreign = folder + QStringLiteral("/notes.txt");
    for (const QString& path : {old, fresh, foreign})
        testsupport::writeFile(path, "{}");
    // The times are set after all writing is done, since a write would make the files new again.
    // The foreign file is as old as the stale one, so only its name can spare it.
    for (const QString& path : {old, foreign}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    }
    sync_.removeStaleCommandFiles();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(foreign)) << "only the extension's own files";
}

TEST_F(HandOverTest, OutsideAnInstallTreeExtractionGoesToTheSchemeHandler) {
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    const QString log = testsupport::sandboxRoot() + QStringLiteral("/handler.log");
    // The space in the folder name makes the quotes around the program in the Exec line necessary.
    const QString handler = testsupport::sandboxRoot() + QStringLiteral("/bin dir/handler");
    // The script writes each argument on its own line to a side file and then renames it. The log
    // thus appears complete, and the wait below cannot catch it half written.
    ASSERT_TRUE(writeScript(handler, "printf '%s\\n' \"$@\" > '" + QFile::encodeName(log) + ".part'\nmv '" +
                                         QFile::encodeName(log) + ".part' '" + QFile::encodeName(log) +
                                         "'\n"));
    QDir().mkpath(applications);
    testsupport::writeFile(applications + QStringLiteral("/other-ordane.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Other\nExec=\"" +
                               QFile::encodeName(handler) + "\" --open %u\n");
    testsupport::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
                           "[Default Applications]\nx-scheme-handler/ordane=other-ordane.desktop\n");

    // No install tree is built around this path, so the extension finds no application of its own
    // to hand the request to.
    QTemporaryDir loose(testsupport::sandboxRoot() + QStringLiteral("/loose-XXXXXX"));
    FinderSync outside(loose.path() + QStringLiteral("/lib/kelvra/PlugIns/OrdaneFinderSync.appex"));
    const QByteArray archive = file("x & y.zip");
    outside.setSelectedItemURLs({archive});
    EXPECT_TRUE(outside.openWithOrdane());
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(log); }, 10000));
    // One line for the option and one for the URL: the URL reached the handler as a single
    // argument, with nothing split at the space or the ampersand.
    EXPECT_EQ(testsupport::readFile(log),
              "--open\n" + findersync::extractionURL(QStringLiteral("extract-to"), archive).toUtf8() + "\n");

    // The log of the extraction has to go first, or its presence would say nothing about the
    // compression.
    QFile::remove(log);
    EXPECT_FALSE(outside.compress()) << "a compression is not sent without an application";
    EXPECT_FALSE(QFile::exists(log));
}

} // namespace
