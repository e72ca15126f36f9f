#include "Kelvra/engine/ProcessRunner.h"
#include "Platform/Core/PosixError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QUrl shell = QUrl::fromLocalFile("/bin/sh");

ProcessRunner::Result runShell(const QString& script, const ProcessRunner::LineHandler& handler = {},
                               const std::optional<QByteArray>& input = std::nullopt) {
    return ProcessRunner().run(shell, {"-c", script}, std::nullopt, std::nullopt, handler, input);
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

TEST(ProcessRunner, ALineSplitAcrossReadsReachesTheHandlerInPieces) {
    QStringList lines;
    runShell("printf 'first half '; sleep 0.5; printf 'second half\\n'",
             [&](const QString& line) { lines << line; });
    EXPECT_EQ(lines, (QStringList{"first half ", "second half"}));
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
