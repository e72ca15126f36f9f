// A name is its bytes from the file-manager host's request to the file Kelvra opens: the
// real host program writes the request for an archive whose name is not UTF-8 (or holds a
// line break, or starts with "-"), and Kelvra extracts that archive, not the one beside it
// whose name a lossy reading would give.

#include "Kelvra/shell/RequestReaders.h"
#include "Platform/Integration/InstanceChannel.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs `program` with arguments passed as the bytes they are; its exit status, or -1.
int runWithBytes(const QByteArray& program, const QList<QByteArray>& arguments) {
    std::vector<QByteArray> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = -1;
    if (!testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file name below `folder`, found by bytes.
QList<QByteArray> fileNamesBelow(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (entry->d_type == DT_DIR)
            names += fileNamesBelow(folder + '/' + name);
        else
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// A zip holding one file called `entry`, written at the path `path` names by its bytes.
void writeZip(const QByteArray& path, const QString& entry) {
    const QString content = testsupport::sandboxRoot() + QStringLiteral("/content-") + entry;
    const QString zip =
        testsupport::sandboxRoot() + QStringLiteral("/made-") + entry + QStringLiteral(".zip");
    QDir().mkpath(content);
    testsupport::writeFile(content + QLatin1Char('/') + entry, entry.toUtf8());
    if (!QFile::exists(zip)) {
        ASSERT_EQ(testsupport::runTool(QStringLiteral("/usr/bin/bsdtar"),
                                       {QStringLiteral("-a"), QStringLiteral("-cf"), zip,
                                        QStringLiteral("-C"), content, entry}),
                  0);
    }
    const QByteArray bytes = testsupport::readFile(zip);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

TEST(RequestBytes, TheHostsRequestExtractsTheArchiveItNames) {
    ShellHarness shell;
    platform::ScriptedPresenter presenter;
    AppDelegate& app = shell.delegate();
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.listen(
        [&](const platform::InstanceRequest& request) { app.handleInstanceRequest(request); }));
    // A window the user keeps open: closing each extraction's window does not quit Kelvra,
    // whose quit would stop every later run.
    app.addMainWindow(QPointF(0, 0), AppMode::compress);

    const QByteArray names[] = {
        "bad\xff.zip",   "\xfe.zip",  "cut\xc3.zip",  "over\xc0\xaf.zip",
        "new\nline.zip", "-lead.zip", "a%41+&=#.zip",
    };
    int index = 0;
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray folder =
            QFile::encodeName(testsupport::sandboxRoot()) + "/case" + QByteArray::number(++index);
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        const QByteArray path = folder + '/' + name;
        writeZip(path, QStringLiteral("inner.txt"));
        // What reading the name as UTF-8 text would give: never the one to open.
        writeZip(QFile::encodeName(QFile::decodeName(path)) +
                     (QFile::decodeName(path).toUtf8() == path ? "-x" : ""),
                 QStringLiteral("decoy.txt"));

        EXPECT_EQ(runWithBytes(FINDER_SYNC_HOST, {"extract-here", path}), 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return shell.mainWindows().size() == 2; }, 10000));
        EXPECT_EQ(requests::pathBytes(ShellHarness::browser(shell.mainWindows().last())->path()), path);
        EXPECT_TRUE(presenter.alerts().isEmpty()) << "no question, no failure";
        // The extraction closes its window once done.
        ASSERT_TRUE(testsupport::waitUntil([&] { return shell.mainWindows().size() == 1; }, 20000));
        const QList<QByteArray> files = fileNamesBelow(folder);
        EXPECT_TRUE(files.contains("inner.txt")) << "the named archive was extracted";
        EXPECT_FALSE(files.contains("decoy.txt")) << "its lookalike was not";
    }
}

} // namespace
