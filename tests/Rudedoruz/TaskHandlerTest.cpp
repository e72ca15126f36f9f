/*
 * Runs real shell commands through TaskHandler's status, callback, asynchronous and timed forms
 * and checks what each hands back and logs. Completions gathers completion calls from the threads
 * they arrive on and can tell one call from two; StdoutCapture holds the log lines; Gate stops a
 * command between two writes so the test controls when output arrives in pieces. A capture is
 * created before the runs whose log it reads, and each test waits for its completions before they
 * go out of scope, as the handlers point into them.
 */
#include "Rudedoruz/TaskHandler.h"
#include "Platform/Core/Dispatch.h"
#include "StdoutCapture.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using rdz::TaskHandler;

namespace {

const QString sh = QStringLiteral("/bin/sh");

// Arguments that make sh run the text as its script.
QStringList script(const char* text) {
    return {QStringLiteral("-c"), QString::fromUtf8(text)};
}

// Collects every call of a completion, from whatever thread it comes.
struct Completions {
    // Guards the list, which a worker thread may extend while the test polls it.
    std::mutex mutex;
    // An entry without a value is still a call, so the size counts calls whatever they carried.
    QList<std::optional<QString>> texts;
    // Atomic because it is raised before the lock is taken.
    std::atomic<int> offMainThread = 0;

    // The handler keeps a pointer to this object, which therefore must outlive the run.
    TaskHandler::Completion handler() {
        return [this](const std::optional<QString>& text) {
            if (!platform::dispatch::isMainThread())
                ++offMainThread;
            std::lock_guard guard(mutex);
            texts << text;
        };
    }
    int count() {
        std::lock_guard guard(mutex);
        return int(texts.size());
    }
    // Gives no value for an empty list too, so it tells something only after waitForOne has
    // succeeded.
    std::optional<QString> first() {
        std::lock_guard guard(mutex);
        return texts.value(0);
    }
    // Waits for the one call, then until everything queued on the main thread before it
    // has run, so a second call already on its way is counted too.
    bool waitForOne(int milliseconds = 10000) {
        const bool arrived = testsupport::waitUntil([this] { return count() >= 1; }, milliseconds);
        // Shared with the queued lambda, so if the wait below gives up, a late run of that lambda
        // still writes to live memory.
        auto flushed = std::make_shared<std::atomic<bool>>(false);
        platform::dispatch::main(nullptr, [flushed] { *flushed = true; });
        testsupport::waitUntil([flushed] { return flushed->load(); }, milliseconds);
        // A second call makes this false just as a missing one does.
        return arrived && count() == 1;
    }
};

// One script and what each form of run must answer for it.
struct Verdict {
    const char* name;
    const char* script;
    bool status;                       // the status run's answer
    // A failure is error text, a space, the output and another space. With "warn" and no output
    // that gives "warn" and two spaces; a success hands over the bare output.
    std::optional<QString> completion; // what the asynchronous and timed runs hand over
    QString callbackOutput;
    std::optional<QString> callbackError;
};

// Error text decides, so exit 0 with "warn" fails and exit 1 without it succeeds. The byte written
// as \377 cannot occur in UTF-8: a successful completion then has no value, and the callback gets
// "No output" for both texts, even when the command did write an error. The 300000 bytes would
// block a command whose output is read only after it has ended.
const Verdict verdicts[] = {
    {"error text with exit 0 fails", "printf out; printf warn >&2; exit 0", false,
     QStringLiteral("warn out "), QStringLiteral("out"), QStringLiteral("warn")},
    {"exit 1 without error text succeeds", "printf out; exit 1", true, QStringLiteral("out"),
     QStringLiteral("out"), std::nullopt},
    {"error text without output", "printf warn >&2", false, QStringLiteral("warn  "), QString(),
     QStringLiteral("warn")},
    {"output that is not UTF-8", "printf 'a\\377b'", true, std::nullopt, QStringLiteral("No output"),
     QStringLiteral("No output")},
    {"error text with output that is not UTF-8", "printf '\\377'; printf bad >&2", false,
     QStringLiteral("bad No standard output.. "), QStringLiteral("No output"), QStringLiteral("No output")},
    {"output larger than a pipe holds", "head -c 300000 /dev/zero | tr '\\000' a", true,
     QString(300000, QLatin1Char('a')), QString(300000, QLatin1Char('a')), std::nullopt},
};

} // namespace

TEST(TaskHandler, EveryRunJudgesByStandardErrorNotExitStatus) {
    for (const Verdict& c : verdicts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskHandler::createTaskWithStatus(sh, script(c.script)), c.status);

        int calls = 0;
        TaskHandler::createTask(sh, script(c.script),
                                [&](const QString& output, const std::optional<QString>& error) {
                                    ++calls;
                                    EXPECT_EQ(output, c.callbackOutput);
                                    EXPECT_EQ(error, c.callbackError);
                                });
        // Checked without waiting: the callback has run by the time createTask returns, so it may
        // use locals by reference.
        EXPECT_EQ(calls, 1);

        Completions async;
        TaskHandler::createTask(sh, script(c.script), true, async.handler());
        ASSERT_TRUE(async.waitForOne());
        EXPECT_EQ(async.first(), c.completion);

        Completions timed;
        // Ten seconds is far more than these scripts take, so the timeout plays no part in the
        // verdict.
        TaskHandler::createTask(sh, script(c.script), 10.0, true, timed.handler());
        ASSERT_TRUE(timed.waitForOne());
        EXPECT_EQ(timed.first(), c.completion);
        EXPECT_EQ(timed.offMainThread, 0);
    }
}

TEST(TaskHandler, AsynchronousRunCompletesOffTheMainThreadAndLogs) {
    StdoutCapture capture;
    // One collector per run keeps the counts apart, and waiting for each run before starting the
    // next keeps the log lines in a fixed order.
    Completions ok, failed, quiet;
    TaskHandler::createTask(QStringLiteral("/bin/true"), {}, false, ok.handler());
    ASSERT_TRUE(ok.waitForOne());
    // The argument after the script becomes the shell's $0 and does not change what it does. Its
    // quotes and backslash are there for the log.
    TaskHandler::createTask(
        sh, {QStringLiteral("-c"), QStringLiteral("printf 'x\\n' >&2"), QStringLiteral("a \"q\" \\")}, false,
        failed.handler());
    ASSERT_TRUE(failed.waitForOne());
    TaskHandler::createTask(sh, script("printf hush >&2"), true, quiet.handler());
    ASSERT_TRUE(quiet.waitForOne());

    EXPECT_EQ(ok.first(), QString());
    EXPECT_EQ(ok.offMainThread, 1);
    // The error "x" with its newline, a space, no output, a space.
    EXPECT_EQ(failed.first(), QStringLiteral("x\n  "));
    // The scheduled and executed lines join the arguments with plain spaces, so an empty list
    // leaves two spaces after /bin/true. The failed line shows the escaped list form instead. Its
    // text "x" contains a newline, which pushes the separating space onto a line of its own.
    EXPECT_EQ(
        capture.lines(),
        (QStringList{
            QStringLiteral("Task /bin/true  was scheduled."),
            QStringLiteral("Task /bin/true  was executed"),
            QStringLiteral("Task /bin/sh -c printf 'x\\n' >&2 a \"q\" \\ was scheduled."),
            QStringLiteral("Task /bin/sh [\"-c\", \"printf 'x\\\\n' >&2\", \"a \\\"q\\\" \\\\\"] failed: x"),
            QStringLiteral(" "),
            // Silent: the failure is still written, nothing else is.
            QStringLiteral("Task /bin/sh [\"-c\", \"printf hush >&2\"] failed: hush "),
        }));
}

TEST(TaskHandler, ArgumentListFormEscapesControlCharacters) {
    StdoutCapture capture;
    EXPECT_FALSE(TaskHandler::createTaskWithStatus(sh, script("printf e >&2")));
    Completions empty;
    TaskHandler::createTask(sh,
                            {QStringLiteral("-c"), QStringLiteral("printf e >&2"), QStringLiteral("\t\x1b")},
                            true, empty.handler());
    ASSERT_TRUE(empty.waitForOne());
    EXPECT_EQ(
        capture.lines(),
        (QStringList{QStringLiteral("Task failed with: e  "),
                     QStringLiteral("Task /bin/sh [\"-c\", \"printf e >&2\", \"\\t\\u{1B}\"] failed: e ")}));
}

// A FIFO the test's command waits on between two writes, so they arrive as two pieces.
struct Gate {
    // The counter gives each gate of the process its own file name.
    QString path = testsupport::sandboxRoot() + QStringLiteral("/gate") + QString::number(++count);
    Gate() { ::mkfifo(QFile::encodeName(path).constData(), 0600); }
    // Opens it once the command waits on it, which lets the command go on.
    bool open() const {
        return testsupport::waitUntil([this] {
            // Opening a FIFO for writing without blocking fails while nobody reads it, so success
            // proves the command has reached its cat. Closing it again unwritten gives cat an end
            // of file, and the script moves on.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        });
    }
    static inline int count = 0;
};

TEST(TaskHandler, TimedRunLogsChunksAndCompletesOnTheMainThread) {
    StdoutCapture capture;
    Completions done;
    const Gate gate;
    // The shell stays in cat between the two echoes until the gate is opened.
    const QString command = "echo hello; cat " + gate.path + " >/dev/null; echo bye";
    TaskHandler::createTask(sh, {QStringLiteral("-c"), command}, 5.0, false, done.handler());
    // The second piece is written only once the first one has been logged.
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.lines().contains("Task /bin/sh - hello"); }));
    ASSERT_TRUE(gate.open());
    ASSERT_TRUE(done.waitForOne());
    EXPECT_EQ(done.first(), QStringLiteral("hello\nbye\n"));
    EXPECT_EQ(done.offMainThread, 0);
    const QString label = QStringLiteral("Task /bin/sh -c ") + command;
    // Each piece is logged as it arrives. It brings its own newline and the log adds one, hence
    // the empty line after each; the completion gets both pieces joined.
    EXPECT_EQ(capture.lines(), (QStringList{label + QStringLiteral(" was scheduled with timeout 5.0."),
                                            QStringLiteral("Task /bin/sh - hello"), QString(),
                                            QStringLiteral("Task /bin/sh - bye"), QString(),
                                            label + QStringLiteral(" wait output: success"),
                                            label + QStringLiteral(" was executed")}));
}

TEST(TaskHandler, TimedRunKeepsErrorWrittenEarly) {
    // The error arrives long before the end; the verdict must still see it, and the
    // completion must carry everything the command wrote.
    StdoutCapture capture;
    Completions done;
    const Gate first, second;
    // Error first, then two pieces of output, each behind its own gate, so the error is written
    // well before the command ends.
    const QString command = "printf early >&2; cat " + first.path + " >/dev/null; printf one; cat " +
                            second.path + " >/dev/null; printf two";
    TaskHandler::createTask(sh, {QStringLiteral("-c"), command}, 5.0, true, done.handler());
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(done.waitForOne());
    // The error "early", a space, "one" and "two" joined, a space. The log line below carries the
    // error alone.
    EXPECT_EQ(done.first(), QStringLiteral("early onetwo "));
    EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("Task /bin/sh [\"-c\", \"") + command +
                                            QStringLiteral("\"] failed: early")}));
}

TEST(TaskHandler, TimedRunTerminatesACommandThatOutlivesItsTimeout) {
    struct Case {
        double timeout;
        const char* shown;
    } cases[] = {{0.0, "0.0"}, {1.9, "1.9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        StdoutCapture capture;
        Completions done;
        QElapsedTimer clock;
        clock.start();
        // exec replaces the shell with sleep, so the process that gets terminated is the one that
        // sleeps, and no child is left holding the output open.
        TaskHandler::createTask(sh, script("echo started; exec sleep 30"), c.timeout, false, done.handler());
        ASSERT_TRUE(done.waitForOne());
        // Whole seconds are waited (the fraction is dropped), never the command's 30.
        EXPECT_GE(clock.elapsed(), qint64(c.timeout) * 1000);
        // For 1.9 the run must take at least 1000 ms and less than 6000; the 5000 ms on top are
        // slack for starting and stopping the process.
        EXPECT_LT(clock.elapsed(), qint64(c.timeout) * 1000 + 5000);
        const QString label = QStringLiteral("Task /bin/sh -c echo started; exec sleep 30");
        // The verdict replaces the output: "started" is not handed over.
        EXPECT_EQ(done.first(), label + QStringLiteral(" was killed: 0"));
        EXPECT_EQ(done.offMainThread, 0);
        const QStringList lines = capture.lines();
        EXPECT_EQ(lines.first(), label + QStringLiteral(" was scheduled with timeout ") +
                                     QString::fromLatin1(c.shown) + QLatin1Char('.'));
        // The command's own output may be printed before or after the verdict lines:
        // only the order of those two is fixed.
        const qsizetype waited = lines.indexOf(label + QStringLiteral(" wait output: timedOut"));
        const qsizetype killed = lines.indexOf(label + QStringLiteral(" was killed: 0"));
        // indexOf gives -1 for a missing line, so this also proves the line is there, somewhere
        // after the scheduled line at index 0.
        EXPECT_GT(waited, 0);
        EXPECT_GT(killed, waited);

        const auto task = TaskHandler::lastTask();
        ASSERT_TRUE(task);
        const pid_t pid = pid_t(task->processIdentifier());
        ASSERT_GT(pid, 0);
        // The completion may come before the process is really gone, so its end is waited for
        // separately.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !task->isRunning(); }));
        // A process ended by a signal has no exit status.
        EXPECT_EQ(task->terminationStatus(), std::nullopt);
    }
}

TEST(TaskHandler, ProgramThatCannotStartEndsEachRunOnceAsAFailure) {
    // The bare name "sh" must fail like the missing path: a program is not looked up in PATH.
    const QString programs[] = {QStringLiteral("/nonexistent/tool"), QStringLiteral("sh")};
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        StdoutCapture capture;
        EXPECT_FALSE(TaskHandler::createTaskWithStatus(program, script("true")));

        int calls = 0;
        TaskHandler::createTask(program, script("true"),
                                [&](const QString& output, const std::optional<QString>& error) {
                                    ++calls;
                                    EXPECT_EQ(output, QString());
                                    ASSERT_TRUE(error);
                                    EXPECT_TRUE(error->contains(program)) << error->toStdString();
                                });
        EXPECT_EQ(calls, 1);

        Completions async, timed;
        TaskHandler::createTask(program, script("true"), true, async.handler());
        TaskHandler::createTask(program, script("true"), 5.0, true, timed.handler());
        ASSERT_TRUE(async.waitForOne());
        ASSERT_TRUE(timed.waitForOne());
        for (const auto& text : {async.first(), timed.first()}) {
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->startsWith(QStringLiteral("Cannot start ") + program)) << text->toStdString();
            // The part that stands in for the output is the same as for output that cannot be
            // decoded.
            EXPECT_TRUE(text->endsWith(QStringLiteral(" No standard output.. ")));
        }
        // The status, asynchronous and timed runs log one failure each; the callback run just
        // hands its error over.
        EXPECT_EQ(capture.lines().filter(QStringLiteral("failed")).size(), 3);
    }
}

TEST(TaskHandler, TimeoutThatIsNotANumberOfSecondsIsRefused) {
    // 1e19 is finite but beyond the largest signed 64-bit integer, about 9.2e18. The script itself
    // would succeed, so the text below can come only from the refusal, which still calls the
    // completion once.
    for (double timeout : {std::nan(""), HUGE_VAL, 1e19}) {
        Completions done;
        TaskHandler::createTask(sh, script("true"), timeout, true, done.handler());
        ASSERT_TRUE(done.waitForOne());
        ASSERT_TRUE(done.first());
        EXPECT_TRUE(done.first()->startsWith(QStringLiteral("Invalid timeout")));
    }
}

TEST(TaskHandler, LastTaskFollowsTheLatestRunFromAnyThread) {
    EXPECT_FALSE(TaskHandler::lastTask());
    EXPECT_TRUE(TaskHandler::createTaskWithStatus(sh, script("exit 3")));
    auto task = TaskHandler::lastTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->launchPath(), sh);
    EXPECT_EQ(task->arguments(), script("exit 3"));
    EXPECT_FALSE(task->isRunning());
    // The exit status is kept on the task although it did not count as a failure.
    EXPECT_EQ(task->terminationStatus(), 3);

    // Runs started on several threads while another reads: every read sees one whole task.
    std::atomic<bool> stop = false;
    // The tasks started in this test have two arguments each, so another number would mean a
    // half-written task was read.
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!stop) {
            const auto seen = TaskHandler::lastTask();
            if (seen && seen->arguments().size() != 2)
                ++torn;
        }
    });
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([i] {
            TaskHandler::createTaskWithStatus(sh, {QStringLiteral("-c"), QString("exit %1").arg(i)});
        });
    for (auto& t : starters)
        t.join();
    // Set after the starters have been joined, so the reader stays active during their runs.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // Which of the four runs came last is not fixed, so the number is left open.
    EXPECT_TRUE(TaskHandler::lastTask()->arguments().last().startsWith(QStringLiteral("exit ")));
}
