/*
 * Runs the real registration code against fake shell scripts and checks which tools it starts,
 * with which arguments and in what order. A test prepares an install tree or settings, writes the
 * fakes, starts registration and waits for the global dispatch queue to drain. The fakes append to
 * one shared log, which is read back and compared with an expected list of runs. The listing text,
 * the log and the recorded process ids are files in the sandbox folder, so the test and the tool
 * processes share state through the disk. Further tests call the tool runner directly or inspect
 * the launch values built from the settings.
 */
#include "Kelvra/shell/FinderExtensionRegistration.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/ExtensionRegistry.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

using Registration = FinderExtensionRegistration;

const QString identifier = QStringLiteral("app.test.Kelvra.OrdaneFinderSync");
// Long enough for a shell script to start on a busy machine, short enough for a test.
constexpr int shortBound = 1500;
// An upper limit in milliseconds, not a delay: waits end as soon as their condition holds. It has
// to stay well above shortBound, as a worker may spend one full bound on a hanging tool before it
// finishes.
constexpr int workerWait = 30000;

// Creates missing parent folders too, so callers can name a deep path in one go. The text is
// joined by concatenation, which leaves a "%" in a folder name untouched.
QString folder(const QString& relative) {
    const QString path = testsupport::sandboxRoot() + QLatin1Char('/') + relative;
    QDir().mkpath(path);
    return path;
}

// Fake tools in the test's folder. Each run appends one line to a shared log: the tool's
// name and its arguments, each ended by a NUL. It then answers as scripted for its first
// argument: a shell snippet ("exit 1", "exec sleep 30"); anything unscripted exits 0.
// A listing ("-m") prints the file set by setListing unless scripted otherwise.
class FakeTools {
public:
    FakeTools()
        : dir_(folder(QStringLiteral("fakes"))) {
        // Without this file the default "-m" answer, a cat, would fail; an empty one gives a
        // listing that succeeds and names nothing.
        setListing({});
    }

    // Can be called several times on one object: the scripts differ in name but share the log,
    // which is how the order between the registry tool and the restart becomes visible.
    QString write(const QString& name, const QMap<QString, QString>& answers = {}) {
        QMap<QString, QString> script = answers;
        if (!script.contains(QStringLiteral("-m")))
            script.insert(QStringLiteral("-m"), QStringLiteral("cat '%1'").arg(listingFile()));
        // The run is logged before the case statement, so a run that then fails, hangs or is
        // killed still counts. The shell's printf repeats its format for each argument, giving one
        // NUL-ended field apiece. Both values are filled in by a single arg() call, so a "%"
        // inside a path is not taken for another placeholder.
        QString text = QStringLiteral("#!/bin/sh\n{ printf '%s\\0' '%1' \"$@\"; printf '\\n'; } >> '%2'\n"
                                      "case \"$1\" in\n")
                           .arg(name, logFile());
        // The patterns are quoted, so an argument must match a key exactly. An answer that does
        // not exit falls through to the final "exit 0".
        for (auto it = script.cbegin(); it != script.cend(); ++it)
            text += QStringLiteral("  '%1') %2 ;;\n").arg(it.key(), it.value());
        text += QStringLiteral("esac\nexit 0\n");
        const QString path = dir_ + QLatin1Char('/') + name;
        EXPECT_TRUE(testsupport::writeFile(path, text.toUtf8()));
        // The file must be executable, as it is started directly by its path and the kernel picks
        // the shell from the first line.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // The script reads this file when it runs, so the listing may be set before or after write().
    void setListing(const QByteArray& bytes) { testsupport::writeFile(listingFile(), bytes); }

    // A snippet that records the shell's process id, then hangs in that same process.
    QString hang() const { return QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile()); }
    // Text that is not a number converts to 0, which callers must reject before handing the id to
    // kill().
    qint64 hungProcess() const { return testsupport::readFile(pidFile()).trimmed().toLongLong(); }

    // Every run so far: the tool's name, then its arguments.
    QList<QStringList> calls() const {
        QList<QStringList> runs;
        const QList<QByteArray> lines = testsupport::readFile(logFile()).split('\n');
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            QStringList run;
            const QList<QByteArray> fields = line.split('\0');
            // Each field ends in a NUL, so the split leaves one extra empty piece at the end,
            // which the bound drops: "pluginkit\0-r\0/x\0" splits into four pieces and keeps
            // three. Empty arguments in the middle survive as empty strings. An argument holding a
            // newline would break the line format.
            for (qsizetype i = 0; i + 1 < fields.size(); ++i)
                run.append(QString::fromUtf8(fields[i]));
            runs.append(run);
        }
        return runs;
    }

private:
    QString logFile() const { return dir_ + QStringLiteral("/calls.log"); }
    QString listingFile() const { return dir_ + QStringLiteral("/listing"); }
    QString pidFile() const { return dir_ + QStringLiteral("/hung.pid"); }

    QString dir_;
};

// An installed Kelvra in the test's folder: <root>/bin/kelvra with the extension folder
// beside it. The root holds a space and a "%", as the listing encodes both.
struct InstallTree {
    // bundle is built from root and therefore has to be declared after it. The folders for root
    // and extension are created on disk, while bundle is merely a path with no file behind it.
    QString root = folder(QStringLiteral("Apps 100%/kelvra"));
    QString bundle = root + QStringLiteral("/bin/kelvra");
    QString extension = folder(QStringLiteral("Apps 100%/kelvra/lib/kelvra/PlugIns/OrdaneFinderSync.appex"));

    // An unsandboxed launch whose single install root is the tree itself, so that registration is
    // accepted.
    Registration::Launch launch() const { return {false, bundle, {root}, identifier}; }
};

QStringList pluginKit(QStringList arguments) {
    arguments.prepend(QStringLiteral("pluginkit"));
    return arguments;
}

// The order is part of what is tested: stale copies in the order given, then the own path removed,
// added and finally chosen by identifier. Two stale paths therefore make five runs.
QList<QStringList> registrationCalls(const QStringList& stale, const QString& own) {
    QList<QStringList> calls;
    for (const QString& path : stale)
        calls.append(pluginKit({QStringLiteral("-r"), path}));
    calls.append(pluginKit({QStringLiteral("-r"), own}));
    calls.append(pluginKit({QStringLiteral("-a"), own}));
    calls.append(pluginKit({QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"), identifier}));
    return calls;
}

// Uses identifier while it is being initialized, so it must stay below it: within one source file
// such constants are set up in the order they are written.
const QStringList listingCall = pluginKit({QStringLiteral("-m"), QStringLiteral("-A"), QStringLiteral("-D"),
                                           QStringLiteral("-v"), QStringLiteral("-i"), identifier});

// Registers from the install tree and waits, bounded, for the worker to finish.
void registerAndWait(const InstallTree& tree, const Registration::Tools& tools) {
    // A fatal assertion in a helper returns from the helper alone; the calling test carries on and
    // reports its own mismatches as well.
    ASSERT_TRUE(Registration::registerFinderExtension(tree.launch(), tools));
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(workerWait));
}

// The runs once `count` of them are logged: the restart is started and not waited for, so
// it may log after the worker is done.
QList<QStringList> callsOnceLogged(const FakeTools& fakes, qsizetype count) {
    // The result of the wait is ignored on purpose: if too few runs arrive in time, the caller's
    // comparison fails and prints the runs that did.
    testsupport::waitUntil([&] { return fakes.calls().size() >= count; }, workerWait);
    return fakes.calls();
}

// What a listing holds and which of its paths are removed as stale. @OWN@ is the own
// extension path and @LINK@ the same folder reached through a symbolic link, printed as
// the registry tool prints paths in the listing, and named as they are in `stale`.
struct ListingCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits.
    const char* name;
    // Raw bytes rather than a QString, so that a case can hold text that is not valid UTF-8.
    QByteArray listing;
    QStringList stale;
};

class RegistrationListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(RegistrationListing, RemovesEveryOtherListedCopyThenAddsAndChoosesItsOwn) {
    InstallTree tree;
    // The parent folder is created but the link itself must not exist yet, as QFile::link does not
    // overwrite.
    const QString link = folder(QStringLiteral("linked")) + QStringLiteral("/kelvra");
    ASSERT_TRUE(QFile::link(tree.root, link));
    const QString linkedExtension = link + QStringLiteral("/lib/kelvra/PlugIns/OrdaneFinderSync.appex");
    QByteArray listing = GetParam().listing;
    // The sandbox path is known only at run time, hence the placeholders. The encoded form goes
    // into the listing, while the plain form is expected back in the arguments. A case without a
    // placeholder is left unchanged.
    listing.replace("@OWN@", platform::encodeListingPath(tree.extension).toUtf8());
    listing.replace("@LINK@", platform::encodeListingPath(linkedExtension).toUtf8());
    FakeTools fakes;
    fakes.setListing(listing);
    registerAndWait(tree, {fakes.write(QStringLiteral("pluginkit")), {}, shortBound});

    // Stale paths go back to the tool decoded.
    QStringList stale = GetParam().stale;
    stale.replaceInStrings(QStringLiteral("@LINK@"), linkedExtension);
    QList<QStringList> expected = registrationCalls(stale, tree.extension);
    expected.prepend(listingCall);
    // No restart is set: the sequence ends with the choice.
    EXPECT_EQ(fakes.calls(), expected);
}

// Paths are compared as text: the own folder reached through a link counts as another copy and is
// removed. Duplicates are not merged, so StaleListedTwice expects six runs: the listing, two stale
// removals, then the own "-r", "-a" and "-e". A line counts when its last token ends in ".appex",
// which rules out the header, a trailing "/host", ".appexx" and a version after the path. The line
// that is not UTF-8 removes nothing, and "%20" comes back as a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationListing,
    ::testing::Values(
        ListingCase{"HeaderAndTabs",
                    "Registered extensions:\n"
                    "+    app.test(1.0)\t/opt/old/OrdaneFinderSync.appex\n"
                    "     app.test(1.0)  \t  @OWN@\n",
                    {QStringLiteral("/opt/old/OrdaneFinderSync.appex")}},
        ListingCase{"EmptyAndBlankLines",
                    "\n\n \t  \n+    app.test(1.0)\t/media/disk/OrdaneFinderSync.appex\n\n",
                    {QStringLiteral("/media/disk/OrdaneFinderSync.appex")}},
        ListingCase{"LastTokenWithoutAppex",
                    "+    app.test(1.0)\t/opt/old/OrdaneFinderSync.appex/host\n"
                    "     app.test(1.0)\t/opt/old/OrdaneFinderSync.appexx\n"
                    "     /opt/old/OrdaneFinderSync.appex (1.0)\n",
                    {}},
        ListingCase{"StaleListedTwice",
                    "     app.test(1.0)\t/opt/old/OrdaneFinderSync.appex\n"
                    "+    app.test(1.0)\t@OWN@\n"
                    "     app.test(1.0)\t/opt/old/OrdaneFinderSync.appex\n",
                    {QStringLiteral("/opt/old/OrdaneFinderSync.appex"),
                     QStringLiteral("/opt/old/OrdaneFinderSync.appex")}},
        ListingCase{"OwnPathThroughALink", "+    app.test(1.0)\t@LINK@\n", {QStringLiteral("@LINK@")}},
        ListingCase{"EncodedPathsWithSpaces",
                    "+    app.test(1.0)\t@OWN@\n"
                    "     app.test(1.0)\t/media/Kelvra%201.2/OrdaneFinderSync.appex\n",
                    {QStringLiteral("/media/Kelvra 1.2/OrdaneFinderSync.appex")}},
        ListingCase{"NotUtf8", "     app.test(1.0)\t/opt/\xff\xfe/OrdaneFinderSync.appex\n", {}},
        ListingCase{"Nothing", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistrationSequence, RestartRunsLastWithItsArgumentsWhenSet) {
    InstallTree tree;
    FakeTools fakes;
    // "b" is listed before "a" so that a sorted result would differ from the listing order the
    // test expects.
    fakes.setListing("     app.test(1.0)\t/opt/b/OrdaneFinderSync.appex\n"
                     "     app.test(1.0)\t/opt/a/OrdaneFinderSync.appex\n");
    const QString restart = fakes.write(QStringLiteral("restart"));
    registerAndWait(tree, {fakes.write(QStringLiteral("pluginkit")),
                           {restart, QStringLiteral("--quit"), QStringLiteral("two words")},
                           shortBound});

    QList<QStringList> expected = registrationCalls(
        {QStringLiteral("/opt/b/OrdaneFinderSync.appex"), QStringLiteral("/opt/a/OrdaneFinderSync.appex")},
        tree.extension);
    expected.prepend(listingCall);
    // Makes seven runs in all: one listing, two stale removals, three for the own copy and the
    // restart. "two words" must arrive as one argument.
    expected.append(
        QStringList{QStringLiteral("restart"), QStringLiteral("--quit"), QStringLiteral("two words")});
    EXPECT_EQ(callsOnceLogged(fakes, expected.size()), expected);
}

TEST(RegistrationSequence, TheRestartIsNotWaitedForAndTheFileManagerItStartsLives) {
    InstallTree tree;
    FakeTools fakes;
    // The restart starts a file manager in the background that holds its output, and runs
    // on itself as one that stays in the foreground would, far past the worker's wait.
    const QString started = testsupport::sandboxRoot() + QStringLiteral("/file-managers");
    // The ids are written to a temporary name and then renamed, so a reader that sees the final
    // file finds both of them. "$!" is the background sleep and "$$" the script, whose id survives
    // the exec.
    const QString restart =
        fakes.write(QStringLiteral("restart"),
                    {{QStringLiteral("-q"),
                      QStringLiteral("sleep 300 & echo $$ $! > '%1.part'; mv '%1.part' '%1'; exec sleep 300")
                          .arg(started)}});
    // The tool bound of 600 s and the sleeps of 300 s both exceed the 30 s worker wait. A worker
    // that waited for the restart, or for its output to close, would fail the wait here.
    registerAndWait(tree,
                    {fakes.write(QStringLiteral("pluginkit")), {restart, QStringLiteral("-q")}, 600000});

    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(started); }, workerWait));
    const QList<QByteArray> pids = testsupport::readFile(started).trimmed().split(' ');
    ASSERT_EQ(pids.size(), 2);
    for (const QByteArray& pid : pids) {
        // Signal 0 delivers nothing and just tests that the process exists. The check is non-fatal
        // so that the loop still reaches the kill below for both processes, which would otherwise
        // sleep on after the test.
        EXPECT_EQ(::kill(pid_t(pid.toLongLong()), 0), 0) << "ended: " << pid.toStdString();
        ::kill(pid_t(pid.toLongLong()), SIGKILL);
    }
}

// A failing or hanging step: which run answers how, and how many runs of the full
// sequence (listing, own "-r", "-a", "-e", restart) happen.
struct FailureCase {
    const char* name;
    const char* argument;
    bool hangs;
    // The shell snippet to run, ignored when hangs is set.
    const char* answer;
    // Leaves out the removal of the stale copy, which the test adds when the listing is usable.
    int runs;
};

class RegistrationFailure : public ::testing::TestWithParam<FailureCase> {};

// One stale copy is listed, so the full sequence has six runs, and each case expects a prefix of
// it.
TEST_P(RegistrationFailure, StopsAfterAFailedAddOrChoiceAndKillsAToolAtTheBound) {
    InstallTree tree;
    FakeTools fakes;
    fakes.setListing("+    app.test(1.0)\t/opt/old/OrdaneFinderSync.appex\n");
    const QString answer = GetParam().hangs ? fakes.hang() : QString::fromUtf8(GetParam().answer);
    const QString tool =
        fakes.write(QStringLiteral("pluginkit"), {{QString::fromUtf8(GetParam().argument), answer}});
    const QString restart = fakes.write(QStringLiteral("restart"));

    // Started after the scripts are written, so that registration and the wait for the worker are
    // what is measured.
    QElapsedTimer elapsed;
    elapsed.start();
    registerAndWait(tree, {tool, {restart}, shortBound});
    // A hang costs one bound, not the tool's 30 s.
    EXPECT_LT(elapsed.elapsed(), 15000);

    // A listing that gives nothing leaves no stale path; later steps still run.
    const bool listed = GetParam().argument != std::string("-m");
    QList<QStringList> full{listingCall};
    full += registrationCalls(listed ? QStringList{QStringLiteral("/opt/old/OrdaneFinderSync.appex")}
                                     : QStringList{},
                              tree.extension);
    full.append(QStringList{QStringLiteral("restart")});
    // AddFails gives 3 + 1 = 4: the listing, the stale "-r", the own "-r" and the failing "-a".
    // ListingHangs gives 5 + 0, as no stale path is known but the remaining steps all run.
    const qsizetype runs = GetParam().runs + (listed ? 1 : 0);
    EXPECT_EQ(callsOnceLogged(fakes, runs), full.mid(0, runs));

    if (GetParam().hangs) {
        const qint64 pid = fakes.hungProcess();
        // An id of 0 or below would make kill() address a process group instead of one process, so
        // the test stops here.
        ASSERT_GT(pid, 0);
        errno = 0;
        // A killed process that its parent has not yet collected still answers signal 0. The check
        // thus requires the tool to be both killed and waited for.
        EXPECT_EQ(::kill(pid_t(pid), 0), -1);
        EXPECT_EQ(errno, ESRCH) << "the hanging tool still runs";
    }
}

// A failed removal is ignored and all steps run, while a failed "-a" or "-e" ends the sequence at
// that step. ListingFails prints a path before the script kills itself; that path is not expected
// among the removals, so output from a tool ended by a signal must be discarded.
INSTANTIATE_TEST_SUITE_P(Cases, RegistrationFailure,
                         ::testing::Values(FailureCase{"AddFails", "-a", false, "exit 1", 3},
                                           FailureCase{"AddKilledBySignal", "-a", false, "kill -9 $$", 3},
                                           FailureCase{"ChoiceFails", "-e", false, "exit 3", 4},
                                           FailureCase{"AddHangs", "-a", true, "", 3},
                                           FailureCase{"ChoiceHangs", "-e", true, "", 4},
                                           FailureCase{"RemovalFailsIsIgnored", "-r", false, "exit 1", 5},
                                           FailureCase{"ListingHangs", "-m", true, "", 5},
                                           FailureCase{"ListingFails", "-m", false,
                                                       "echo '+ app.test(1.0) /opt/x.appex'; kill -9 $$", 5}),

                         [](const auto& info) { return std::string(info.param.name); });

// Launches that register nothing: the tool is never started.
struct LaunchCase {
    const char* name;
    bool sandboxed;
    const char* bundle; // below the test's folder
    const char* root;   // below the test's folder
    bool withExtension;
    // Stands for two expectations at once: the value returned to the caller and whether the tool
    // is run at all.
    bool registers;
};

class RegistrationLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(RegistrationLaunch, RegistersOnlyAnInstalledUnsandboxedCopyThatCarriesItsExtension) {
    // Joined as plain text, so that dot segments and a trailing slash reach the registration code
    // unchanged.
    const QString base = testsupport::sandboxRoot() + QLatin1Char('/');
    const QString bundle = base + QString::fromUtf8(GetParam().bundle);
    // The place of the extension comes from the production code itself, so a refusal in the other
    // cases cannot be due to a missing folder.
    if (GetParam().withExtension)
        QDir().mkpath(Registration::extensionPathForBundle(bundle));
    FakeTools fakes;
    const Registration::Launch launch{
        GetParam().sandboxed, bundle, {base + QString::fromUtf8(GetParam().root)}, identifier};

    EXPECT_EQ(Registration::registerFinderExtension(
                  launch, {fakes.write(QStringLiteral("pluginkit")), {}, shortBound}),
              GetParam().registers);
    // Also needed for refused launches: without it a worker started by mistake might log its runs
    // after the check below.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(workerWait));
    EXPECT_EQ(fakes.calls().isEmpty(), !GetParam().registers);
}

// The root test works on whole path segments after cleaning: "usrx/bin/kelvra" starts with the
// text "usr" but is not below it, "usr/../usrx/bin/kelvra" becomes that same path and is refused,
// and "elsewhere/../usr/bin/kelvra" becomes "usr/bin/kelvra" and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationLaunch,
    ::testing::Values(
        LaunchCase{"Installed", false, "usr/bin/kelvra", "usr", true, true},
        LaunchCase{"RootWithTrailingSlash", false, "usr/bin/kelvra", "usr/", true, true},
        LaunchCase{"DotSegmentsRemoved", false, "elsewhere/../usr/bin/kelvra", "usr", true, true},
        LaunchCase{"Sandboxed", true, "usr/bin/kelvra", "usr", true, false},
        LaunchCase{"RootOnlyATextPrefix", false, "usrx/bin/kelvra", "usr", true, false},
        LaunchCase{"DotSegmentsLeaveTheRoot", false, "usr/../usrx/bin/kelvra", "usr", true, false},
        LaunchCase{"NoExtension", false, "usr/bin/kelvra", "usr", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistrationTools, AToolThatCannotStartGivesNothing) {
    const QString dir = folder(QStringLiteral("tools"));
    const QString notExecutable = dir + QStringLiteral("/plain");
    testsupport::writeFile(notExecutable, "#!/bin/sh\necho listed\n");
    const QString badInterpreter = dir + QStringLiteral("/bad");
    testsupport::writeFile(badInterpreter, "#!/nonexistent/sh\necho listed\n");
    // Set after writing, since the mode leaves out write permission. The script itself may be
    // executed, so the start fails on its interpreter.
    QFile::setPermissions(badInterpreter, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    for (const QString& tool : {dir + QStringLiteral("/missing"), notExecutable, badInterpreter, QString()}) {
        // A null and an empty QString compare equal, so this checks for empty output and does not
        // tell the two apart.
        EXPECT_EQ(Registration::runToolOutput(tool, {QStringLiteral("-m")}, shortBound), QString())
            << tool.toStdString();
        EXPECT_FALSE(Registration::runTool(tool, {QStringLiteral("-a")}, shortBound)) << tool.toStdString();
    }
}

TEST(RegistrationTools, OutputIsReadFromStandardOutputOnlyAndArgumentsStayWhole) {
    const QString tool = folder(QStringLiteral("tools")) + QStringLiteral("/echo");
    // printf ends each argument with "|", which shows where one stops and the next begins. The
    // unexpanded "$HOME;x" shows that no shell sits between the caller and the tool, and "noise"
    // on standard error must not appear in the result.
    testsupport::writeFile(
        tool, "#!/bin/sh\nprintf '%s|' \"$@\"\necho noise >&2\nread line && echo \"read $line\"\n"
              "exit 4\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Standard input is empty, so "read" finds nothing; a non-zero status keeps the output.
    EXPECT_EQ(
        Registration::runToolOutput(tool, {QStringLiteral("a b"), QStringLiteral("$HOME;x")}, shortBound),
        QStringLiteral("a b|$HOME;x|"));
    // The same exit status of 4 that left the output intact above counts as failure when only
    // success is asked for.
    EXPECT_FALSE(Registration::runTool(tool, {}, shortBound));
}

TEST(RegistrationSettings, ThisProgramAndTheSettingsMakeTheLaunch) {
    auto& defaults = platform::UserDefaults::standard();
    // Taken before the setting is changed below, so that the default roots are what is checked.
    Registration::Launch launch = Registration::Launch::current();
    EXPECT_EQ(launch.bundlePath, QDir::cleanPath(QCoreApplication::applicationFilePath()));
    const QString home = QDir::homePath();
    EXPECT_EQ(launch.installRoots,
              (QStringList{QStringLiteral("/usr"), QStringLiteral("/usr/local"), QStringLiteral("/opt"),
                           home + QStringLiteral("/.local"), home + QStringLiteral("/Applications")}));
    EXPECT_EQ(Registration::Tools::current().timeoutMilliseconds, 60000);

    defaults.set(QString::fromLatin1(platform::keys::finderExtensionInstallRoots),
                 QStringList{QStringLiteral("/srv")});
    // A fresh call to current() picks up the change, and the configured list replaces the defaults
    // instead of extending them.
    EXPECT_EQ(Registration::Launch::current().installRoots, QStringList{QStringLiteral("/srv")});
}

// The build tree is laid out as an install (bin/ beside lib/kelvra/PlugIns/), yet lies
// below none of the default roots.
class RegistrationAtLaunch : public ::testing::TestWithParam<bool> {};

TEST_P(RegistrationAtLaunch, RegistersTheExtensionBesideThisProgramOnlyBelowAnInstallRoot) {
    const bool buildTreeIsARoot = GetParam();
    auto& defaults = platform::UserDefaults::standard();
    FakeTools fakes;
    // Both tools are set in either case, so a registration that should not happen would run the
    // fakes and show up in the log. The settings must be in place before the shell launches.
    defaults.set(QString::fromLatin1(platform::keys::pluginKitTool),
                 fakes.write(QStringLiteral("pluginkit")));
    defaults.set(QString::fromLatin1(platform::keys::fileManagerRestartTool),
                 QStringList{fakes.write(QStringLiteral("restart")), QStringLiteral("-q")});
    // The program lies in bin/, so its parent is the tree. cleanPath removes the ".." because the
    // expected arguments hold the clean path.
    const QString buildTree = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    if (buildTreeIsARoot)
        defaults.set(QString::fromLatin1(platform::keys::finderExtensionInstallRoots),
                     QStringList{buildTree});

    ShellHarness shell;
    shell.launch();
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(workerWait));
    if (!buildTreeIsARoot) {
        // The extension does lie beside the program here, so the missing install root is what
        // prevents registration.
        EXPECT_EQ(fakes.calls(), QList<QStringList>());
        return;
    }
    QList<QStringList> expected{listingCall};
    // The identifier is the last argument of the listing call. It is swapped in this copy, as a
    // real launch uses the bundle's own identifier and not the test constant.
    expected.first().last() = platform::bundle::extensionIdentifier();
    const QString own = buildTree + QStringLiteral("/lib/kelvra/PlugIns/OrdaneFinderSync.appex");
    // No stale removal comes first, because the fake listing is still the empty one from the
    // constructor.
    expected.append(pluginKit({QStringLiteral("-r"), own}));
    expected.append(pluginKit({QStringLiteral("-a"), own}));
    expected.append(pluginKit({QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"),
                               platform::bundle::extensionIdentifier()}));
    expected.append(QStringList{QStringLiteral("restart"), QStringLiteral("-q")});
    EXPECT_EQ(callsOnceLogged(fakes, expected.size()), expected);
}

// Bool() supplies false and then true, so the launch under the default roots is tested as well as
// the one with the build tree as root.
INSTANTIATE_TEST_SUITE_P(BuildTree, RegistrationAtLaunch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AsInstallRoot" : "WithDefaultRoots"; });

} // namespace
