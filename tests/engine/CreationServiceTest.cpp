/*
 * Checks what ArchiveService does around its engines: where the temporary output goes, how it
 * replaces the destination, and what remains after a failure, a cancel or a kill. The fixture
 * gives each test a source tree and the folders out and tools; scripts in tools take the place of
 * 7zz, tar or xz where a tool has to fail, hang or record its output path. Afterwards leftovers()
 * gathers what still lies about, which should be nothing. The kill tests run the creation in a
 * child process and follow the tool's process group through /proc.
 */
#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/ArchiveService.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/PosixError.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace creationtest;

namespace {

QString cacheTemporaryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/kelvra/tmp";
}

// Whatever creation leaves behind: staging folders and temporary output folders.
QStringList leftovers(const QString& destinationFolder) {
    // The result is empty only if all three places are. Hidden entries are included because the
    // temporary folders beside a destination start with a dot.
    QStringList found = stagingFolders();
    found += QDir(cacheTemporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    found += QDir(destinationFolder).entryList({".kelvra-*"}, QDir::AllEntries | QDir::Hidden);
    return found;
}

// A 7-Zip stand-in that writes `body` as the archive (or nothing) and exits with `status`,
// recording the output path it was given.
SevenZipEngine fakeSevenZip(const QString& folder, const QByteArray& body, int status) {
    // Each turn moves `prev` into `out`, so the loop ends with the next-to-last argument: for `a
    // x.7z list`, `out` is empty, then a, then x.7z. The script therefore depends on the engine
    // passing the output path just before its last argument. `body` becomes a printf format inside
    // single quotes, so it may hold neither a quote nor a percent sign.
    const QString script = QString("for a in \"$@\"; do out=\"$prev\"; prev=\"$a\"; done\n"
                                   "echo \"$out\" > '%1/output-path'\n%2\nexit %3")
                               .arg(folder, body.isEmpty() ? QString() : "printf '" + body + "' > \"$out\"")
                               .arg(status);
    return SevenZipEngine({writeScript(folder + "/7zz", script.toUtf8())});
}

// The processes of the group `group` that have not ended (zombies are gone for good).
QList<qint64> liveMembers(qint64 group) {
    QList<qint64> members;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = testsupport::readFile("/proc/" + name + "/stat");
        // After the command's name: state, parent, group.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // For `42 (tail) S 40 41` the fields are S, 40 and 41, so the group is 41. The last
        // parenthesis is sought because a command's name may itself contain one. An empty read, as
        // of a process that has just ended, gives a single field and is passed over.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            members.append(name.toLongLong());
    }
    return members;
}

// The group a live process belongs to, or 0.
qint64 groupOf(qint64 pid) {
    const QByteArray stat = testsupport::readFile("/proc/" + QString::number(pid) + "/stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 2 ? fields[2].toLongLong() : 0;
}

// A folder on another file system than the cache's, where creation works next to the
// destination; empty, with the reason, where the machine offers none.
QString otherFileSystemFolder(QString* why) {
    struct stat cache {
    }, shm{};
    // stat needs the folder to exist, so it is made first.
    QDir().mkpath(cacheTemporaryFolder());
    if (::stat(QFile::encodeName(cacheTemporaryFolder()).constData(), &cache) != 0 ||
        ::stat("/dev/shm", &shm) != 0)
        return *why = "there is no /dev/shm", QString();
    // Equal device numbers mean one file system. Each refusal sets the reason on the left of the
    // comma and returns the empty string on its right.
    if (cache.st_dev == shm.st_dev)
        return *why = "/dev/shm is on the cache's file system", QString();
    // The process id keeps test processes that run at the same time apart. The caller has to
    // remove the folder.
    const QString folder = QDir("/dev/shm").filePath("kelvra-creation-" + QString::number(::getpid()));
    if (!QDir().mkpath(folder))
        return *why = "/dev/shm is not writable", QString();
    return folder;
}

ArchiveService serviceWith(SevenZipEngine sevenZip) {
    return ArchiveService(std::move(sevenZip), LibarchiveEngine(), ZipEngine());
}

// Catches only `Error`: another exception goes on to the test runner and fails the test. nullopt
// means the action ended without throwing.
template <typename Error, typename Action> std::optional<Error> thrown(Action action) {
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

class CreationService : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshFolder("service");
        qputenv("KELVRA_RESOURCES", QFile::encodeName(root + "/no-resources"));
        sources = makeSourceTree(root);
        QDir().mkpath(root + "/out");
        QDir().mkpath(root + "/tools");
    }
    QString root;
    QList<QUrl> sources;
};

} // namespace

TEST_F(CreationService, CreatesANewFileOrReplacesAnExistingOneAtomically) {
    for (const bool existing : {false, true}) {
        const QString destination = root + "/out/result.zip";
        QFile::remove(destination);
        ino_t oldInode = 0;
        if (existing) {
            testsupport::writeFile(destination, "old contents");
            struct stat info {};
            ::stat(QFile::encodeName(destination).constData(), &info);
            oldInode = info.st_ino;
        }
        ArchiveService().create(requestFor(sources, destination, ArchiveFormat::zip), Reports().reporter());
        EXPECT_EQ(readArchive(destination).value("Docs/a.txt").data, "alpha\n");
        // The old file still exists while its replacement is written, so on one file system the
        // two cannot share an inode number. With no old file the comparison is against 0.
        struct stat info {};
        ::stat(QFile::encodeName(destination).constData(), &info);
        // Replaced by a rename, not rewritten in place.
        EXPECT_NE(info.st_ino, oldInode);
        EXPECT_EQ(leftovers(root + "/out"), QStringList());
    }
}

TEST_F(CreationService, AFailingEngineLeavesTheOldFileUntouched) {
    const QString destination = root + "/out/result.7z";
    testsupport::writeFile(destination, "old contents");
    // First a tool that writes part of an archive and exits with 2, then one that exits with 0 but
    // writes nothing: a status of 0 does not count as success without an output file.
    const struct {
        QByteArray body;
        int status;
        ArchiveError::Case expected;
        QString message;
    } cases[] = {
        {"partial", 2, ArchiveError::Case::processFailed, "Command failed (2): 7zz a\n"},
        {"", 0, ArchiveError::Case::operationFailed, "Compression failed"},
    };
    for (const auto& c : cases) {
        const auto error = thrown<ArchiveError>([&] {
            serviceWith(fakeSevenZip(root + "/tools", c.body, c.status))
                .create(requestFor(sources, destination, ArchiveFormat::sevenZip), Reports().reporter());
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expected);
        EXPECT_EQ(error->errorDescription(), c.message);
        EXPECT_EQ(testsupport::readFile(destination), "old contents");
        EXPECT_EQ(leftovers(root + "/out"), QStringList());
    }
}

TEST_F(CreationService, TheTemporaryOutputLiesOnTheDestinationsFileSystem) {
    struct stat home {
    }, shm{};
    if (::stat(QFile::encodeName(root).constData(), &home) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        home.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    const QString other = QDir("/dev/shm").filePath("kelvra-creation-" + QString::number(::getpid()));
    QDir().mkpath(other);
    // On the cache's file system the temporary folder lies in the cache; elsewhere it lies beside
    // the destination, because a rename cannot cross file systems. The first case counts on the
    // test root sharing the cache's file system.
    const struct {
        QString destinationFolder;
        QString expectedPrefix;
    } cases[] = {
        {root + "/out", cacheTemporaryFolder() + "/"},
        {other, other + "/.kelvra-"},
    };
    for (const auto& c : cases) {
        const QString destination = c.destinationFolder + "/result.7z";
        serviceWith(fakeSevenZip(root + "/tools", "archive", 0))
            .create(requestFor(sources, destination, ArchiveFormat::sevenZip), Reports().reporter());
        const QString output =
            QString::fromUtf8(testsupport::readFile(root + "/tools/output-path")).trimmed();
        EXPECT_TRUE(output.startsWith(c.expectedPrefix)) << output.toStdString();
        EXPECT_TRUE(output.endsWith("/result.7z"));
        EXPECT_EQ(testsupport::readFile(destination), "archive");
        EXPECT_EQ(leftovers(c.destinationFolder), QStringList());
    }
    // A destination inside a source: the temporary folder next to it is no part of the archive.
    testsupport::writeFile(other + "/Project/notes.txt", "notes");
    const QString inside = other + "/Project/project.zip";
    ArchiveService().create(requestFor({QUrl::fromLocalFile(other + "/Project")}, inside, ArchiveFormat::zip),
                            Reports().reporter());
    // The single key shows that neither the unfinished archive nor its temporary folder was taken
    // in. Project has no entry of its own because ZIP omits folders with contents.
    EXPECT_EQ(readArchive(inside).keys(), QStringList{"Project/notes.txt"});
    // /dev/shm lies outside the fixture's folder, so the test has to remove this one itself.
    QDir(other).removeRecursively();
}

TEST_F(CreationService, FailuresBeforeTheEngineLeaveNothingBehind) {
    const QString destination = root + "/out/result.tar";
    // A source that vanished fails the preflight with the system's error.
    const auto missing = thrown<platform::PosixError>([&] {
        ArchiveService().create(
            requestFor({QUrl::fromLocalFile(root + "/gone")}, destination, ArchiveFormat::tar),
            Reports().reporter());
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ENOENT);
    // A destination folder that does not exist gets no temporary folder.
    const auto noFolder = thrown<platform::PosixError>([&] {
        ArchiveService().create(requestFor(sources, root + "/nowhere/x.tar", ArchiveFormat::tar),
                                Reports().reporter());
    });
    ASSERT_TRUE(noFolder);
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(leftovers(root + "/out"), QStringList());
}

TEST_F(CreationService, AStoppedCreationLeavesNothingBehindInAnyFormat) {
    // Stopped at the first report: before the tool starts (7z, tar) or between entries
    // (ZIP). Real tools, since what is left behind is theirs to leave.
    for (const ArchiveFormat format : archiveFormatAllCases()) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString destination = root + "/out/stopped." + rawValue(format).toLower();
        const ArchiveService service;
        const auto error = thrown<ArchiveError>([&] {
            // cancel() is called from the reporter while create() is still running, so it has to
            // take effect from inside that call. A further report would call it again.
            service.create(requestFor(sources, destination, format),
                           [&](std::optional<double>, const QString&) { service.cancel(); });
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ArchiveError::Case::cancelled);
        EXPECT_EQ(error->errorDescription(), "Cancelled");
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_EQ(leftovers(root + "/out"), QStringList());
    }
}

TEST_F(CreationService, AStopKillsARunningToolAndRemovesItsPartialArchive) {
    // A tar stand-in that writes part of an archive and then never ends on its own.
    const QString tool = writeScript(root + "/tools/tar", "printf 'partial' > \"$2\"\n"
                                                          "touch '" +
                                                              QFile::encodeName(root) +
                                                              "/tools/running'\n"
                                                              "exec tail -f /dev/null\n");
    const QString destination = root + "/out/stopped.tar";
    // The service and the promise are shared with the thread and the request is copied, because
    // the thread is detached and may outlive the test body if an assertion ends it early.
    auto service = std::make_shared<ArchiveService>(SevenZipEngine(), LibarchiveEngine({tool}), ZipEngine());
    auto outcome = std::make_shared<std::promise<std::optional<ArchiveError>>>();
    std::future<std::optional<ArchiveError>> finished = outcome->get_future();
    const CreateRequest request = requestFor(sources, destination, ArchiveFormat::tar);
    // Detached rather than joined: a join would hang for ever if the cancel failed to end the
    // tool, while the timed wait below turns that into a failure.
    std::thread([service, outcome, request] {
        outcome->set_value(thrown<ArchiveError>([&] { service->create(request, Reports().reporter()); }));
    }).detach();
    // The script touches this marker after writing the partial archive, so once it exists there is
    // something to remove.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(root + "/tools/running"); }, 30000));
    // Shows that leftovers() does see the files of a running creation; otherwise the empty list at
    // the end would prove nothing.
    EXPECT_FALSE(leftovers(root + "/out").isEmpty()) << "the creation is under way";
    service->cancel();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the tool was not killed";
    const std::optional<ArchiveError> error = finished.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ArchiveError::Case::cancelled);
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(leftovers(root + "/out"), QStringList());
}

TEST_F(CreationService, AKilledCreationLeavesNoToolAndTheNextStartSweepsItsFolderNextToTheDestination) {
    QString why;
    const QString other = otherFileSystemFolder(&why);
    if (other.isEmpty())
        GTEST_SKIP() << "needs a second file system: " << why.toStdString();
    // The tool begins the archive and records its pid (its group's number), then goes on
    // writing slowly for ever.
    const QString pidFile = root + "/tool.pid";
    // The pid goes to a .part file that mv then renames, so whoever sees the pid file finds it
    // complete. The first write to the archive comes earlier still, so the partial archive exists
    // by then too. The loop goes on until something kills it.
    const QString tool = writeScript(
        root + "/tools/7zz", "for a in \"$@\"; do out=\"$prev\"; prev=\"$a\"; done\n"
                             "printf x >> \"$out\"\n"
                             "echo $$ > '" +
                                 pidFile.toUtf8() + ".part'; mv '" + pidFile.toUtf8() + ".part' '" +
                                 pidFile.toUtf8() + "'\nwhile :; do sleep 0.1; printf x >> \"$out\"; done");
    // Its temporary folder is its own, to see that it leaves nothing there either.
    const QString temporary = root + "/creation-host-tmp";
    QDir().mkpath(temporary);
    platform::ChildProcess kelvra({.program = KELVRA_CREATION_HOST,
                                   .arguments = {"7Z", tool, root + "/slow source", other + "/result.7z"},
                                   .environment = QMap<QString, QString>{{"TMPDIR", temporary}}});
    testsupport::writeFile(root + "/slow source/a.txt", "a");
    kelvra.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(pidFile); }, 20000))
        << kelvra.errors().toStdString();
    const qint64 toolGroup = testsupport::readFile(pidFile).trimmed().toLongLong();
    const QStringList beside = QDir(other).entryList({".kelvra-*"}, QDir::Dirs | QDir::Hidden);
    // With exactly one folder here, the path checked below is that of this creation.
    ASSERT_EQ(beside.size(), 1);
    const QString folder = other + "/" + beside.first();

    // A sweep while the creation runs leaves its folder alone.
    EXPECT_FALSE(removeTemporaryLeftovers().contains(folder));
    // The sweep's result only says what it removed; this checks that the partial archive inside
    // the folder is still there as well.
    EXPECT_TRUE(QFileInfo(folder + "/result.7z").exists());

    // SIGKILL cannot be caught, so no cleanup code of the creation runs and the tool has to end by
    // other means.
    kelvra.sendSignal(SIGKILL);
    // The process must be gone before the second sweep, which would otherwise still meet a running
    // creation.
    kelvra.waitForEnd();
    EXPECT_TRUE(testsupport::waitUntil([&] { return liveMembers(toolGroup).isEmpty(); }, 2000))
        << "the tool outlived Kelvra";
    // The next start.
    EXPECT_TRUE(removeTemporaryLeftovers().contains(folder));
    EXPECT_EQ(leftovers(other), QStringList());
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "the tool's list of sources outlived the kill";
    QDir(other).removeRecursively();
}

TEST_F(CreationService, AKilledTarXzCreationLeavesNoProcessOfTheToolsGroup) {
    QByteArray version;
    testsupport::runTool("/usr/bin/tar", {"--version"}, {}, &version);
    if (!version.contains("GNU tar"))
        GTEST_SKIP() << "needs GNU tar at /usr/bin/tar";
    // GNU tar runs its compressor as a child of its own, which nothing ties to Kelvra. The
    // compressor here is found first on the PATH: it records its pid, then holds on, as xz
    // does while it compresses what tar gave it.
    const QString pidFile = root + "/xz.pid";
    // exec runs sleep in the shell's own process, so the recorded pid stays valid. The 300 seconds
    // bound how long it can linger.
    writeScript(root + "/tools/xz", "echo $$ > '" + pidFile.toUtf8() + ".part'; mv '" + pidFile.toUtf8() +
                                        ".part' '" + pidFile.toUtf8() + "'\nexec sleep 300");
    platform::ChildProcess kelvra(
        {.program = KELVRA_CREATION_HOST,
         .arguments = {"TAR.XZ", "/usr/bin/tar", sources.first().toLocalFile(), root + "/out/result.tar.xz"},
         .environment = QMap<QString, QString>{{"PATH", root + "/tools:" + qEnvironmentVariable("PATH")}}});
    kelvra.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(pidFile); }, 20000))
        << kelvra.errors().toStdString();
    const qint64 compressor = testsupport::readFile(pidFile).trimmed().toLongLong();
    // Read while the compressor is alive, since its group cannot be looked up from its pid once it
    // has ended; 0 would mean that it already had.
    const qint64 toolGroup = groupOf(compressor);
    ASSERT_GT(toolGroup, 0);
    // If the test were in that group, it would count itself among the live members and the kill
    // below would hit it.
    ASSERT_NE(toolGroup, qint64(::getpgrp()));

    kelvra.sendSignal(SIGKILL);
    kelvra.waitForEnd();
    const bool ended = testsupport::waitUntil([&] { return liveMembers(toolGroup).isEmpty(); }, 2000);
    EXPECT_TRUE(ended) << "the tool's compressor outlived Kelvra";
    // A negative pid signals the whole group, so a compressor that survived does not outlast the
    // failed test.
    if (!ended)
        ::kill(pid_t(-toolGroup), SIGKILL);
}
