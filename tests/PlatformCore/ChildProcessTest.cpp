/*
 * Runs real shell commands through ChildProcess and checks what it reports about their output,
 * their end and the processes around them. A test fills a Setup, starts the child and then waits,
 * reads or stops; the exit details are looked at once the child has ended. The helpers read
 * process states from /proc, independently of the class under test, so that claims about groups,
 * sessions and survivors rest on what the kernel says. Long sleeps stand for programs that would
 * not end by themselves during a test, and the deadlines turn a hang into a failure.
 */
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/PosixError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::ChildProcess;

namespace {

ChildProcess::Setup shell(const QString& script) {
    return {.program = QStringLiteral("/bin/sh"), .arguments = {QStringLiteral("-c"), script}};
}

// The fields of /proc/PID/stat after the command's name: state, parent, group, session.
QList<QByteArray> statFields(qint64 pid) {
    // The command's name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last ")". For "12 (a b) S 1 12 12" that leaves S, 1, 12, 12. Text
    // without a ")" gives an empty list.
    const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : stat.mid(end + 2).split(' ');
}

// A zombie (Z) or dead (X) process still has an entry in /proc but runs no more, so it counts as
// ended, as does a process without readable fields.
bool isLive(qint64 pid) {
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

// Processes of the group `group` that have not ended.
QList<qint64> liveMembers(qint64 group) {
    QList<qint64> members;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = name.toLongLong();
        const QList<QByteArray> fields = statFields(pid);
        // Names in /proc that are not numbers convert to 0 and are dropped here. A process may
        // vanish between the listing and the reading, hence the check of the size before field 2,
        // the group, is used.
        if (pid > 0 && fields.size() > 2 && fields[2].toLongLong() == group && isLive(pid))
            members.append(pid);
    }
    return members;
}

// Waits until the child has written `line` (kept output), leaving it running.
void waitForLine(ChildProcess& child, const QByteArray& line) {
    QByteArray seen;
    child.setHandlers([&](const QByteArray& chunk) { seen += chunk; });
    // The handler collects output while the wait runs, and the stop condition looks at what has
    // been collected. StopRequested is therefore the good outcome: the line has arrived and the
    // child has not been ended.
    const ChildProcess::Wait wait = child.waitForEnd(
        {.stopRequested = [&] { return seen.contains(line); }, .deadline = QDeadlineTimer(20000)});
    ASSERT_EQ(wait, ChildProcess::Wait::StopRequested) << seen.toStdString();
}

} // namespace

TEST(ChildProcess, AStopEndsTheWholeGroupAndKillsWhatIgnoresTheSignal) {
    // The scripts announce "started" after their set-up, so the signal cannot arrive before the
    // trap is in place. An ignored signal stays ignored in programs started later, which makes the
    // helper of the second case deaf too.
    const struct {
        const char* name;
        QString script;
        int signal;
        bool waitsForTheGrace;
    } cases[] = {
        {"polite", "sleep 30 & echo started; wait", SIGTERM, false},
        // The tool and the helper it starts both ignore SIGTERM.
        {"deaf", "trap '' TERM; sh -c 'while :; do sleep 0.05; done' & echo started; wait", SIGKILL, true},
    };
    for (const auto& c : cases) {
        ChildProcess child(shell(c.script));
        child.start();
        waitForLine(child, "started");
        // The child leads a group of its own, so its process id is also the group's id. It is
        // noted before the stop, for the search through /proc afterwards.
        const qint64 group = child.processId();
        QElapsedTimer timer;
        timer.start();
        child.stop(1500);
        // Both directions count: the deaf group must be given the full 1500 ms, and the polite one
        // must not make the caller wait that long.
        EXPECT_EQ(timer.elapsed() >= 1500, c.waitsForTheGrace) << c.name << " " << timer.elapsed();
        EXPECT_FALSE(child.isRunning()) << c.name;
        EXPECT_TRUE(child.wasStopped()) << c.name;
        EXPECT_FALSE(child.exitedNormally()) << c.name;
        // For a child ended by a signal the exit status is the signal's number: SIGTERM if it gave
        // in, SIGKILL if the grace ran out.
        EXPECT_EQ(child.exitStatus(), c.signal) << c.name;
        // SIGKILL reaches every member at once, but each takes a moment to go.
        EXPECT_TRUE(testsupport::waitUntil([&] { return liveMembers(group).isEmpty(); }, 5000)) << c.name;
    }
}

TEST(ChildProcess, ASecretGoesOnStandardInputAndNeverOnTheCommandLine) {
    // The tool shows what it read, then its own command line as the system shows it.
    const QString script = "read secret; echo \"read:$secret\"; tr '\\0' ' ' < /proc/$$/cmdline";
    ChildProcess::Setup setup = shell(script);
    // The newline completes the line that the shell's read waits for.
    setup.input = QByteArray("pass word\n");
    ChildProcess withInput(setup);
    withInput.start();
    ASSERT_EQ(withInput.waitForEnd(), ChildProcess::Wait::Ended);
    const QByteArray output = withInput.output();
    EXPECT_TRUE(output.startsWith("read:pass word\n")) << output.toStdString();
    // Once is the echo of what was read. A second occurrence would come from the command line that
    // the script prints after it.
    EXPECT_EQ(output.count("pass word"), 1) << output.toStdString();

    // Without input the child reads an empty standard input rather than this process's.
    ChildProcess child(shell(script));
    child.start();
    ASSERT_EQ(child.waitForEnd(), ChildProcess::Wait::Ended);
    // Here read meets the end of the input at once and leaves the variable empty.
    EXPECT_TRUE(child.output().startsWith("read:\n"));
}

TEST(ChildProcess, BothChannelsAreDrainedWhileTheChildRunsOrMergedIntoOne) {
    // More than a pipe holds on each channel, errors first: a reader of one channel only
    // would leave the child waiting for ever.
    const QString script = "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o";
    for (const bool merged : {false, true}) {
        ChildProcess::Setup setup = shell(script);
        setup.mergeErrors = merged;
        ChildProcess child(setup);
        child.start();
        // The deadline is there for the failing case: a child stuck on a full pipe gives TimedOut
        // instead of blocking the test run.
        ASSERT_EQ(child.waitForEnd({.deadline = QDeadlineTimer(60000)}), ChildProcess::Wait::Ended) << merged;
        EXPECT_TRUE(child.exitedNormally());
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(child.output().count('o'), 300000) << merged;
        // Merged, the errors arrive in output() and errors() stays empty; apart, each channel
        // holds just its own letter.
        EXPECT_EQ(child.output().count('e'), merged ? 300000 : 0) << merged;
        EXPECT_EQ(child.errors().count('e'), merged ? 0 : 300000) << merged;
    }
}

TEST(ChildProcess, AWaitEndsAtItsDeadlineAStallOrAStopAndLeavesTheChildToTheCaller) {
    // The counter starts at 1 and nothing here reads it, so the descriptor stays readable for the
    // second wait as well.
    const int stopFd = ::eventfd(1, EFD_CLOEXEC); // readable from the start
    ASSERT_GE(stopFd, 0);
    const struct {
        const char* name;
        ChildProcess::Watch watch;
        ChildProcess::Wait expected;
    } cases[] = {
        {"deadline", {.deadline = QDeadlineTimer(100)}, ChildProcess::Wait::TimedOut},
        {"stall", {.quietLimitMs = 100}, ChildProcess::Wait::Stalled},
        {"stop descriptor", {.stopDescriptor = stopFd}, ChildProcess::Wait::StopRequested},
        {"stop function", {.stopRequested = [] { return true; }}, ChildProcess::Wait::StopRequested},
    };
    for (const auto& c : cases) {
        // With exec the sleep takes the place of the shell, so the child is the sleep itself,
        // which writes nothing and thus meets the quiet limit.
        ChildProcess child(shell("exec sleep 30"));
        child.start();
        EXPECT_EQ(child.waitForEnd(c.watch), c.expected) << c.name;
        EXPECT_TRUE(child.isRunning()) << c.name;
        char buffer[16];
        // Starts with a value that no row expects, so the check below passes only if readOutput
        // has set the reason.
        ChildProcess::Wait why = ChildProcess::Wait::Ended;
        // A read that is cut short returns -1, which keeps it apart from 0, the end of the output.
        // The "deadline" row finds its time already used up by the wait before.
        EXPECT_EQ(child.readOutput(buffer, sizeof buffer, c.watch, &why), -1) << c.name;
        EXPECT_EQ(why, c.expected) << c.name;
    }
    ::close(stopFd);
}

// The failure has to surface in start() itself, as an exception, and leave no running child
// behind.
TEST(ChildProcess, AChildThatCannotRunThrowsTheSystemError) {
    const QString root = testsupport::sandboxRoot();
    testsupport::writeFile(root + "/not-a-program", "data");
    const struct {
        ChildProcess::Setup setup;
        int code;
    } cases[] = {
        {{.program = root + "/missing-tool"}, ENOENT},
        {{.program = root + "/not-a-program"}, EACCES},
        {{.program = "/bin/true", .workingDirectory = root + "/no-such-folder"}, ENOENT},
    };
    for (const auto& c : cases) {
        ChildProcess child(c.setup);
        try {
            child.start();
            ADD_FAILURE() << "started " << c.setup.program.toStdString();
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.code(), c.code) << c.setup.program.toStdString();
            // The path names the program even in the last row, where the missing item is the
            // working directory.
            EXPECT_EQ(error.path(), c.setup.program);
        }
        EXPECT_FALSE(child.isRunning());
    }
}

TEST(ChildProcess, AChildStartedOnAThreadThatEndsOutlivesTheThread) {
    // The tie to this process must not follow the thread that asked for the child.
    std::unique_ptr<ChildProcess> child;
    // The thread is joined at once, so it has certainly ended before the wait below begins.
    std::thread([&] {
        child = std::make_unique<ChildProcess>(shell("exec sleep 30"));
        child->start();
    }).join();
    // Running out of time is the success here: half a second after the thread's end the sleep is
    // still going.
    EXPECT_EQ(child->waitForEnd({.deadline = QDeadlineTimer(500)}), ChildProcess::Wait::TimedOut);
    EXPECT_TRUE(isLive(child->processId()));
}

TEST(ChildProcess, ADetachedProgramRunsInASessionOfItsOwn) {
    const QString pidFile = testsupport::sandboxRoot() + "/detached.pid";
    // The argument after the script becomes $0, so the script knows the file by that name. It
    // writes the pid to a side file and renames it, so the file never exists half-written, and
    // exec keeps the pid valid for the sleep.
    ASSERT_TRUE(ChildProcess::startDetached(
        {.program = "/bin/sh", .arguments = {"-c", "echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 30", pidFile}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(pidFile); }, 10000));
    const qint64 pid = testsupport::readFile(pidFile).trimmed().toLongLong();
    const QList<QByteArray> fields = statFields(pid);
    ASSERT_GT(fields.size(), 3);
    EXPECT_NE(fields[1].toLongLong(), qint64(::getpid()));  // not this process's child
    EXPECT_NE(fields[3].toLongLong(), qint64(::getsid(0))); // in a session of its own
    ::kill(pid_t(pid), SIGKILL);

    // Unlike start(), which throws, a detached start reports a missing program by returning false.
    EXPECT_FALSE(ChildProcess::startDetached({.program = testsupport::sandboxRoot() + "/missing-tool"}));
}

TEST(ChildProcess, AWaitEndsAtTheChildsOwnEndAndWhatItLeftRunningLives) {
    // The child leaves a program behind that holds both output channels open, writes its
    // pid where the test finds it, and ends. However the child's end is met, the wait ends
    // there, what the child wrote arrives, and the program it left is not ended with it.
    enum class Meet { Wait, Read, Destroy };
    const struct {
        const char* name;
        Meet meet;
    } cases[] = {{"wait", Meet::Wait}, {"read", Meet::Read}, {"destroy", Meet::Destroy}};
    for (const auto& c : cases) {
        const QString pidFile = testsupport::sandboxRoot() + "/left-" + c.name + ".pid";
        // Held by pointer so that the "destroy" case can end the object's life in the middle of
        // the test. The sleep inherits both channels and keeps them open, so an end of file cannot
        // serve as the sign that the child has ended.
        auto child = std::make_unique<ChildProcess>(ChildProcess::Setup{
            .program = "/bin/sh",
            .arguments = {"-c", "sleep 300 & echo $! > \"$0\"; printf 'last words'; exit 0", pidFile}});
        child->start();
        const qint64 pid = child->processId();
        const ChildProcess::Watch watch{.deadline = QDeadlineTimer(20000)};
        if (c.meet == Meet::Wait) {
            EXPECT_EQ(child->waitForEnd(watch), ChildProcess::Wait::Ended) << c.name;
            EXPECT_EQ(child->output(), "last words") << c.name;
        } else if (c.meet == Meet::Read) {
            QByteArray read;
            char buffer[64];
            ChildProcess::Wait why = ChildProcess::Wait::Ended;
            qint64 got = 0;
            // A positive result is a chunk, 0 the child's end and -1 an interrupted read; the
            // check after the loop tells the last two apart.
            while ((got = child->readOutput(buffer, sizeof buffer, watch, &why)) > 0)
                read.append(buffer, got);
            EXPECT_EQ(got, 0) << c.name << " ended by " << int(why);
            EXPECT_EQ(read, "last words") << c.name;
            EXPECT_EQ(child->waitForEnd(watch), ChildProcess::Wait::Ended) << c.name;
        } else {
            // Looks at /proc instead of asking the object, so the destructor is the first to deal
            // with a child that has already ended.
            EXPECT_TRUE(testsupport::waitUntil([&] { return !isLive(pid); }, 20000)) << c.name;
            child.reset();
        }
        // Empty in the "destroy" case, where nothing is left to ask.
        if (child) {
            EXPECT_TRUE(child->exitedNormally()) << c.name;
            EXPECT_EQ(child->exitStatus(), 0) << c.name;
            EXPECT_FALSE(child->wasStopped()) << c.name;
        }
        // The file holds $!, the pid of the background sleep, not that of the shell.
        const qint64 left = testsupport::readFile(pidFile).trimmed().toLongLong();
        ASSERT_GT(left, 0) << c.name;
        EXPECT_TRUE(isLive(left)) << c.name << ": the program the child left was ended";
        ::kill(pid_t(left), SIGKILL);
    }
}

TEST(ChildProcess, AChildReapedElsewhereEndsAsAFailureNotAsASuccess) {
    ChildProcess child({.program = "/bin/true"});
    child.start();
    int status = -1;
    // Collects the exit status behind the object's back. The system hands it out once, so the
    // object can no longer learn how its child ended.
    ASSERT_EQ(::waitpid(pid_t(child.processId()), &status, 0), pid_t(child.processId()));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The wait must still end, and it reports a status of -1 and no normal exit, although the
    // program did exit with 0: an unknown result must not pass for a success.
    EXPECT_EQ(child.waitForEnd({.deadline = QDeadlineTimer(20000)}), ChildProcess::Wait::Ended);
    EXPECT_FALSE(child.isRunning());
    EXPECT_FALSE(child.exitedNormally());
    EXPECT_EQ(child.exitStatus(), -1);
}
