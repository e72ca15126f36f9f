#include "Kelvra/engine/ProcessRunner.h"
#include "Kelvra/engine/StopSignal.h"
#include "Platform/Core/PosixError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QUrl shell = QUrl::fromLocalFile("/bin/sh");

ProcessRunner::Result runShell(const QString& script, const ProcessRunner::LineHandler& handler = {},
                               const std::optional<QByteArray>& input = std::nullopt,
                               const QString& argument = {}) {
    QStringList arguments{"-c", script};
    if (!argument.isEmpty())
        arguments << argument;
    return ProcessRunner().run(shell, arguments, std::nullopt, std::nullopt, handler, input);
}

} // namespace

TEST(ProcessRunner, SplitsAReadAtEveryLineBreakAndDropsEmptyPieces) {
    const struct {
        QByteArray chunk;
        QStringList lines;
    } cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"crlf\r\nnext", {"crlf", "next"}},
        {"\n\n\r\n", {}},
        {"a\vb\fc\rd", {"a", "b", "c", "d"}},
        {"p\xC2\x85q\xE2\x80\xA8r\xE2\x80\xA9s", {"p", "q", "r", "s"}},
        {"Compressing  d\xC3\xA9j\xC3\xA0.txt\n", {"Compressing  déjà.txt"}},
        // Ends inside a two-byte character: not valid on its own, so no lines at all.
        {"complete\npartial \xC3", {}},
        {"\xFF\xFE\n", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessRunner::splitLines(c.chunk), c.lines) << c.chunk.toHex().toStdString();
}

TEST(ProcessRunner, MergesBothStreamsAndReturnsTheStatus) {
    QStringList lines;
    const ProcessRunner::Result result = runShell("echo out; echo err >&2; printf 'no break'; exit 3",
                                                  [&](const QString& line) { lines << line; });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out\nerr\nno break");
    EXPECT_EQ(lines.join("|"), "out|err|no break");

    EXPECT_EQ(runShell("exit 0").output, QString());
    // A tool ended by a signal never counts as a success.
    EXPECT_EQ(runShell("kill -9 $$").status, 9);
}

TEST(ProcessRunner, ALineWrittenInPiecesReachesTheHandlerWhole) {
    // The tool writes "ready" and a first piece, then waits on a FIFO. Once "ready" has
    // arrived the first piece has been read too; opening the FIFO lets the tool go on.
    const QString fifo = testsupport::sandboxRoot() + "/pieces.fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString first, second;
        QStringList lines;
    } cases[] = {
        {"half a line", "first half ", "second half\\r\\nlast", {"first half second half", "last"}},
        // A line separator (E2 80 A8) cut between two reads still ends its line.
        {"split break", "one\\342\\200", "\\250two", {"one", "two"}},
        {"split character", "d\\303", "\\251j\\303\\240\\n", {"d\u00e9j\u00e0"}},
    };
    for (const auto& c : cases) {
        QStringList lines;
        const auto handler = [&](const QString& line) {
            if (line != "ready") {
                lines << line;
                return;
            }
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC));
        };
        const QString script =
            "printf 'ready\\n" + c.first + "'; cat \"$0\" >/dev/null; printf '" + c.second + "'";
        EXPECT_EQ(runShell(script, handler, std::nullopt, fifo).status, 0) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ProcessRunner, OutputThatIsNotUtf8IsKeptOutOfTheTextButNotOfTheStatus) {
    const ProcessRunner::Result result = runShell("printf 'ok\\n\\377\\n'; exit 4");
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.output, QString());
}

TEST(ProcessRunner, WorkingFolderEnvironmentAndInputReachTheChild) {
    const QString folder = testsupport::sandboxRoot() + "/runner folder";
    QDir().mkpath(folder);
    qputenv("RUNNER_KEPT", "inherited");
    qputenv("RUNNER_REPLACED", "old");
    const ProcessRunner::Result result = ProcessRunner().run(
        shell,
        {"-c", "pwd; echo \"$RUNNER_KEPT $RUNNER_REPLACED $RUNNER_ADDED\"; read line; echo \"in:$line\"",
         "$HOME"},
        QUrl::fromLocalFile(folder),
        QMap<QString, QString>{{"RUNNER_REPLACED", "new"}, {"RUNNER_ADDED", "added"}}, {},
        QByteArray("pass word\n"));
    EXPECT_EQ(result.output, folder + "\ninherited new added\nin:pass word\n");

    // Arguments go to the tool as they are: no shell sees them.
    const ProcessRunner::Result echoed =
        ProcessRunner().run(QUrl::fromLocalFile("/bin/echo"), {"$HOME", "a b", ";", "`id`"});
    EXPECT_EQ(echoed.output, "$HOME a b ; `id`\n");
}

TEST(ProcessRunner, InputAndOutputLargerThanAPipeDoNotStall) {
    QByteArray input;
    for (int i = 0; i < 20000; ++i)
        input += "line " + QByteArray::number(i) + "\n";
    int lines = 0;
    const ProcessRunner::Result result = ProcessRunner().run(
        QUrl::fromLocalFile("/bin/cat"), {}, std::nullopt, std::nullopt, [&](const QString&) { ++lines; },
        input);
    EXPECT_EQ(result.output.toUtf8(), input);
    EXPECT_GE(lines, 20000);
    // Without input the child reads an empty standard input instead of waiting for one.
    EXPECT_EQ(ProcessRunner().run(QUrl::fromLocalFile("/bin/cat"), {}).output, QString());
    // A child that ignores its input exits normally.
    EXPECT_EQ(runShell("exit 0", {}, input).status, 0);
}

TEST(ProcessRunner, AToolThatCannotStartThrowsTheSystemError) {
    const QString plain = testsupport::sandboxRoot() + "/not-a-program";
    testsupport::writeFile(plain, "data");
    const struct {
        QString path;
        int code;
    } cases[] = {{testsupport::sandboxRoot() + "/missing-tool", ENOENT}, {plain, EACCES}};
    for (const auto& c : cases) {
        try {
            ProcessRunner().run(QUrl::fromLocalFile(c.path), {});
            ADD_FAILURE() << "started " << c.path.toStdString();
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST(ProcessRunner, AStopKillsTheToolAndEverythingItStarted) {
    // The tool leaves a helper running that holds the output open: the run can only end
    // when the helper is killed too. The handler asks for the stop once both run.
    StopSignal stop;
    std::promise<ProcessRunner::Result> finished;
    std::thread worker([&] {
        finished.set_value(ProcessRunner().run(
            shell, {"-c", "tail -f /dev/null & echo started; wait"}, std::nullopt, std::nullopt,
            [&](const QString& line) {
                if (line == "started")
                    stop.request();
            },
            std::nullopt, &stop));
    });
    std::future<ProcessRunner::Result> result = finished.get_future();
    const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) {
        worker.detach();
        FAIL() << "the stopped tool kept running";
    }
    worker.join();
    const ProcessRunner::Result stopped = result.get();
    EXPECT_TRUE(stopped.stopped);
    // The tool is asked first; only one that ignores the request is killed.
    EXPECT_EQ(stopped.status, SIGTERM);

    // A helper that left the tool's process group keeps the output open; the run still
    // ends once the tool is gone. The test ends the helper it made.
    StopSignal escaped;
    qint64 helper = 0;
    std::promise<ProcessRunner::Result> escapedFinished;
    std::thread escapedWorker([&] {
        escapedFinished.set_value(ProcessRunner().run(
            shell, {"-c", "setsid /bin/sh -c 'echo $$; exec sleep 1000' & wait"}, std::nullopt, std::nullopt,
            [&](const QString& line) {
                helper = line.toLongLong();
                escaped.request();
            },
            std::nullopt, &escaped));
    });
    std::future<ProcessRunner::Result> escapedResult = escapedFinished.get_future();
    const bool escapedEnded = escapedResult.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (helper > 0)
        ::kill(pid_t(helper), SIGKILL);
    if (!escapedEnded) {
        escapedWorker.detach();
        FAIL() << "a helper outside the tool's group kept the stopped run waiting";
    }
    escapedWorker.join();
    EXPECT_TRUE(escapedResult.get().stopped);

    // Asked before the start, the tool never runs.
    const QString marker = testsupport::sandboxRoot() + "/ran";
    const ProcessRunner::Result never = ProcessRunner().run(
        QUrl::fromLocalFile("/usr/bin/touch"), {marker}, std::nullopt, std::nullopt, {}, std::nullopt, &stop);
    EXPECT_TRUE(never.stopped);
    EXPECT_FALSE(QFile::exists(marker));

    // Without a request the signal changes nothing.
    StopSignal unused;
    const ProcessRunner::Result normal =
        ProcessRunner().run(QUrl::fromLocalFile("/usr/bin/touch"), {marker}, std::nullopt, std::nullopt, {},
                            std::nullopt, &unused);
    EXPECT_FALSE(normal.stopped);
    EXPECT_EQ(normal.status, 0);
    EXPECT_TRUE(QFile::exists(marker));
}
