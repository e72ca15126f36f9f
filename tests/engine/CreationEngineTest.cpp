/*
 * Runs the 7z, tar and ZIP creation engines on small source trees and checks the command lines,
 * progress reports, errors and cleanup. For 7z and tar most tests put a shell script in the tool's
 * place; it writes down what it received, and the test reads that record back. The ZIP tests write
 * real archives, and one tar test runs the system's bsdtar. The sources are first gathered in a
 * staging folder, which must be gone after success and after failure alike, so many tests end by
 * asking stagingFolders() for leftovers.
 */
#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/LibarchiveEngine.h"
#include "Kelvra/engine/SevenZipEngine.h"
#include "Kelvra/engine/ZipEngine.h"
#include "Platform/Core/PosixError.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace creationtest;

namespace {

// Points the application's resources at `folder`, where a test may put its own tool.
QString useResources(const QString& folder) {
    // The variable belongs to the whole process and outlasts the test that set it, so a test that
    // depends on the resources folder calls this for itself.
    QDir().mkpath(folder);
    qputenv("KELVRA_RESOURCES", QFile::encodeName(folder));
    return folder;
}

// A tool that records where it ran, its arguments, its input and XZ_OPT, then says
// something and exits with `status`.
QString recordingTool(const QString& path, const QString& record, int status) {
    // The braces send everything inside them to the record: the working folder, one "arg:" line
    // per argument, the "xz:" line, the folder listing and finally the standard input. cat comes
    // last, so whatever is piped in ends the record. The record path stands in single quotes and
    // is filled in before the status, so it must contain neither a quote nor "%2".
    return writeScript(path, QString("{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; echo \"xz:$XZ_OPT\";"
                                     " ls; cat; } > '%1'\n"
                                     "echo 'Compressing  Docs/a.txt'; echo 'Other line' >&2; exit %2")
                                 .arg(record)
                                 .arg(status)
                                 .toUtf8());
}

// Runs the action and hands back a copy of the exception, which stays usable after the catch
// block. The result is empty if nothing was thrown. An exception of another type passes through
// and fails the test.
template <typename Error, typename Action> std::optional<Error> thrown(Action action) {
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(CreationEngine, SevenZipArgumentsKeepThePasswordOffTheCommandLineAndLinksUnfollowed) {
    // A bare -p makes 7z ask for the password, which keeps it out of the process list. The second
    // row has an empty password, which counts as none: neither -p nor -mhe=on appears although
    // encryptFileNames is true. -snl stores symbolic links as links, and the levels fast, normal
    // and maximum become -mx=1, 5 and 9.
    const struct {
        std::optional<QString> password;
        bool encryptFileNames;
        CompressionLevel level;
        QStringList expected;
    } cases[] = {
        {std::nullopt, true, CompressionLevel::normal, {"a", "-t7z", "-y", "-snl", "-mx=5", "/o/x.7z", "."}},
        {QString(), true, CompressionLevel::fast, {"a", "-t7z", "-y", "-snl", "-mx=1", "/o/x.7z", "."}},
        {QString("s3cret"),
         false,
         CompressionLevel::maximum,
         {"a", "-t7z", "-y", "-snl", "-mx=9", "-p", "/o/x.7z", "."}},
        {QString("s3cret"),
         true,
         CompressionLevel::normal,
         {"a", "-t7z", "-y", "-snl", "-mx=5", "-p", "-mhe=on", "/o/x.7z", "."}},
    };
    for (const auto& c : cases) {
        CreateRequest request = requestFor({}, "/o/x.7z", ArchiveFormat::sevenZip);
        request.password = c.password;
        request.encryptFileNames = c.encryptFileNames;
        request.useAES = true; // plays no part in 7z
        request.level = c.level;
        EXPECT_EQ(SevenZipEngine::arguments(request), c.expected);
    }
}

TEST(CreationEngine, SevenZipRunsInTheStagingFolderWithThePasswordOnItsInput) {
    const QString root = freshFolder("sevenzipfake");
    const QList<QUrl> sources = makeSourceTree(root);
    const QString record = root + "/record.txt";
    recordingTool(useResources(root + "/resources") + "/7Zip/7zz", record, 0);
    CreateRequest request = requestFor(sources, root + "/x.7z", ArchiveFormat::sevenZip);
    request.password = "top secret";
    Reports reports;
    // With an empty candidate list the engine can only find the tool in the application's
    // resources.
    SevenZipEngine(QStringList()).create(request, reports.reporter());

    const QString seen = QString::fromUtf8(testsupport::readFile(record));
    // The first recorded line is the working folder. The tool has to run inside the staging folder
    // because the only source it is given is ".".
    EXPECT_TRUE(seen.contains("/VuduzoruzerIviv-")) << seen.toStdString();
    // Both sources are named Docs, so the second is staged as "Docs 2" to keep it from overwriting
    // the first.
    EXPECT_TRUE(seen.contains("\nDocs\nDocs 2\n")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("arg:-p\n"));
    // The password ends with a newline because it answers the tool's prompt on standard input.
    EXPECT_TRUE(seen.endsWith("top secret\n"));
    // A single occurrence, already found at the end, rules out that the password is also among the
    // arguments.
    EXPECT_EQ(seen.count("top secret"), 1);
    // Only the tool's "Compressing" lines reach the reporter, without a fraction.
    EXPECT_EQ(reports.messages(), (QStringList{"Creating 7Z...", "Compressing  Docs/a.txt"}));
    for (const auto& call : reports.calls)
        EXPECT_FALSE(call.first.has_value());
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST(CreationEngine, SevenZipToolFailuresReachTheCaller) {
    const QString root = freshFolder("sevenzipfail");
    const QList<QUrl> sources = makeSourceTree(root);
    const CreateRequest request = requestFor(sources, root + "/x.7z", ArchiveFormat::sevenZip);

    // No tool anywhere: the sources are staged and the start reported before it says so.
    useResources(root + "/empty-resources");
    Reports reports;
    // The tool is looked up inside create, after the first report, so a missing tool shows as an
    // exception and not as an early refusal.
    const auto missing = thrown<ArchiveError>(
        [&] { SevenZipEngine({root + "/none/7zz"}).create(request, reports.reporter()); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), ArchiveError::Case::missingEngine);
    EXPECT_EQ(missing->payload(), "7zz");
    EXPECT_EQ(reports.messages(), QStringList{"Creating 7Z..."});

    // A failing tool: its status and output.
    recordingTool(useResources(root + "/failing") + "/7zz", root + "/record.txt", 2);
    const auto failed =
        thrown<ArchiveError>([&] { SevenZipEngine(QStringList()).create(request, Reports().reporter()); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), ArchiveError::Case::processFailed);
    // The command in the error is shortened to the tool and its first argument, so paths and
    // switches stay out of the message.
    EXPECT_EQ(failed->command(), "7zz a");
    EXPECT_EQ(failed->code(), 2);
    // Standard output and standard error are both kept, here in the order in which the script
    // wrote them.
    EXPECT_EQ(failed->output(), "Compressing  Docs/a.txt\nOther line\n");

    // The application's own tool is taken even when it cannot run; the launch error shows.
    const QString broken = useResources(root + "/broken") + "/7Zip/7zz";
    // The file exists but has no execute permission, so the launch fails with EACCES. The engine
    // neither reports a missing tool nor moves on to an installed one.
    testsupport::writeFile(broken, "not a program");
    EXPECT_EQ(SevenZipEngine().locateTool(), QUrl::fromLocalFile(broken));
    const auto launch =
        thrown<platform::PosixError>([&] { SevenZipEngine().create(request, Reports().reporter()); });
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->code(), EACCES);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST(CreationEngine, InstalledSevenZipIsTheFirstExecutableCandidate) {
    const QString root = freshFolder("sevenziplookup");
    // An empty resources folder keeps the application's own tool from being found before the
    // candidates.
    useResources(root + "/resources");
    // Unlike the application's own tool, an installed candidate must be executable, so this
    // existing file is passed over.
    testsupport::writeFile(root + "/plain/7zz", "not executable");
    const QString tool = writeScript(root + "/bin/7zz", "exit 0");
    EXPECT_EQ(SevenZipEngine({root + "/missing/7zz", root + "/plain/7zz", tool}).locateTool(),
              QUrl::fromLocalFile(tool));
}

TEST(CreationEngine, TarRunsTheFirstToolFoundWithAllCoresForXzAndGzip) {
    const QString root = freshFolder("tarfake");
    const QList<QUrl> sources = makeSourceTree(root);
    const QString record = root + "/record.txt";
    const QString tool = recordingTool(root + "/bin/tar", record, 0);
    const QString pigz = writeScript(root + "/bin/pigz", "exit 0");
    // Gzip goes through pigz when one of the candidates exists: tar then gets plain -cf and a
    // --use-compress-program switch. Without pigz, tar compresses by itself with -czf. The plain
    // tar row offers pigz too, which must have no effect. For xz the variable XZ_OPT is set to
    // -T0, which lets xz use as many threads as there are cores.
    const struct {
        ArchiveFormat format;
        QStringList gzipTools;
        QString compression;
        QString xz;
    } cases[] = {{ArchiveFormat::tar, {pigz}, "-cf", ""},
                 {ArchiveFormat::tarGzip, {root + "/none/pigz"}, "-czf", ""},
                 {ArchiveFormat::tarGzip, {root + "/none/pigz", pigz}, "-cf", ""},
                 {ArchiveFormat::tarXz, {pigz}, "-cJf", "-T0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression.toStdString());
        Reports reports;
        // The first tar candidate does not exist, so the engine has to move on to the recording
        // tool.
        LibarchiveEngine({root + "/missing/tar", tool}, c.gzipTools)
            .create(requestFor(sources, root + "/x", c.format), reports.reporter());
        const QString seen = QString::fromUtf8(testsupport::readFile(record));
        // True only for the third row, where the first pigz candidate is missing and the second is
        // found.
        const bool parallel = c.gzipTools.contains(pigz) && c.format == ArchiveFormat::tarGzip;
        const QString program = parallel ? "arg:--use-compress-program=" + pigz + "\n" : QString();
        // Two sources named Docs are staged; the sources are named from a list read in the
        // staging folder, which itself is never an entry.
        EXPECT_TRUE(
            seen.contains(QString("arg:%1\narg:%2\n%3arg:--null\narg:--verbatim-files-from\narg:-C\n"
                                  "arg:%4/VuduzoruzerIviv-")
                              .arg(c.compression, root + "/x", program, creationtest::temporaryRoot())))
            << seen.toStdString();
        // -T names the file that holds the list of sources. The list is separated by null bytes
        // and read verbatim, so names with newlines or a leading dash are taken as names.
        EXPECT_TRUE(seen.contains("\narg:-T\narg:")) << seen.toStdString();
        EXPECT_FALSE(seen.contains("arg:.\n")) << seen.toStdString();
        EXPECT_TRUE(seen.contains("xz:" + c.xz + "\n")) << seen.toStdString();
        EXPECT_EQ(reports.messages(), QStringList{"Creating " + rawValue(c.format) + "..."});
    }
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST(CreationEngine, ATarFailureNamesTheToolThatRanWithItsSwitches) {
    const QString root = freshFolder("tarfails");
    const QList<QUrl> sources = makeSourceTree(root);
    const QString record = root + "/record.txt";
    const QString pigz = writeScript(root + "/bin/pigz", "exit 0");
    // The expected command holds the name of the tool that ran and its compression switches, but
    // not the destination or the list file.
    const struct {
        QString tool;
        ArchiveFormat format;
        QStringList gzipTools;
        QString command;
    } cases[] = {
        {"tar", ArchiveFormat::tarXz, {}, "tar -cJf"},
        {"tar", ArchiveFormat::tarGzip, {}, "tar -czf"},
        {"tar", ArchiveFormat::tarGzip, {pigz}, "tar -cf --use-compress-program=" + pigz},
        {"bsdtar", ArchiveFormat::tarGzip, {}, "bsdtar -czf"},
        {"bsdtar", ArchiveFormat::tar, {}, "bsdtar -cf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // Written anew for each row, now with exit status 2, so that the engine treats the run as
        // failed.
        const QString tool = recordingTool(root + "/bin/" + c.tool, record, 2);
        const auto failed = thrown<ArchiveError>([&] {
            LibarchiveEngine({tool}, c.gzipTools)
                .create(requestFor(sources, root + "/x", c.format), Reports().reporter());
        });
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), ArchiveError::Case::processFailed);
        // Compared as std::string so that a mismatch prints as readable text.
        EXPECT_EQ(
            failed->errorDescription().toStdString(),
            ("Command failed (2): " + c.command + "\nCompressing  Docs/a.txt\nOther line\n").toStdString());
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
}

TEST(CreationEngine, TarRefusesWhatItCannotWriteAndLeavesNoStagingFolder) {
    const QString root = freshFolder("tarrefuses");
    const QList<QUrl> sources = makeSourceTree(root);
    for (ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::sevenZip}) {
        Reports reports;
        // The format is checked before anything else happens: no report is made and no staging
        // folder appears.
        const auto refused = thrown<ArchiveError>(
            [&] { LibarchiveEngine().create(requestFor(sources, root + "/x", format), reports.reporter()); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), ArchiveError::Case::unsupportedFormat);
        EXPECT_EQ(refused->payload(), rawValue(format));
        EXPECT_TRUE(reports.calls.empty());
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
    // Without any tar nothing is copied: even a missing source goes unnoticed.
    const auto missing = thrown<ArchiveError>([&] {
        // The tool is looked up before staging here, the reverse of the 7z engine. If the sources
        // were copied first, the missing file would cause a different error.
        LibarchiveEngine({root + "/none"})
            .create(requestFor({QUrl::fromLocalFile(root + "/gone")}, root + "/x", ArchiveFormat::tar),
                    Reports().reporter());
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), ArchiveError::Case::missingEngine);
    EXPECT_EQ(missing->payload(), "tar");
}

TEST(CreationEngine, TarFallsBackToBsdtar) {
    const QString root = freshFolder("bsdtar");
    const QList<QUrl> sources = makeSourceTree(root);
    const QString destination = root + "/x.tar.xz";
    // This needs a real bsdtar in /usr/bin, since the archive is read back instead of a record.
    LibarchiveEngine({root + "/no/tar", "/usr/bin/bsdtar"})
        .create(requestFor(sources, destination, ArchiveFormat::tarXz), Reports().reporter());
    // b.txt comes from the second Docs source, so this also shows that the renamed folder reaches
    // the archive with its contents.
    EXPECT_EQ(readArchive(destination).value("Docs 2/b.txt").data, "bravo\n");
}

TEST(CreationEngine, ZipOfOneEmptyFolderHoldsOneFolderEntryAndReportsEveryItem) {
    const QString root = freshFolder("zipempty");
    QDir().mkpath(root + "/Nothing");
    const QString destination = root + "/x.zip";
    Reports reports;
    ZipEngine().create(requestFor({QUrl::fromLocalFile(root + "/Nothing")}, destination, ArchiveFormat::zip),
                       reports.reporter());
    const QMap<QString, Entry> entries = readArchive(destination);
    // An empty folder has no files to imply it, so it needs an entry of its own or it would vanish
    // on extraction.
    ASSERT_EQ(entries.keys(), QStringList{"Nothing"});
    EXPECT_EQ(entries.first().type, Entry::Type::folder);
    // One call announces the start with fraction 0, and one follows for the single item: 1 of 1
    // gives 1.0.
    ASSERT_EQ(reports.calls.size(), 2u);
    EXPECT_EQ(reports.calls[0].first, 0.0);
    EXPECT_EQ(reports.calls[0].second, "Preparing ZIP...");
    EXPECT_EQ(reports.calls[1].first, 1.0);
    EXPECT_EQ(reports.calls[1].second, "Writing ZIP (1/1)");

    // Every listed item is counted, full folders included: Docs, a.txt, déjà vu.txt,
    // empty, link, Docs 2, b.txt.
    Reports tree;
    ZipEngine().create(requestFor(makeSourceTree(root), destination, ArchiveFormat::zip), tree.reporter());
    EXPECT_EQ(tree.messages().last(), "Writing ZIP (7/7)");
}

TEST(CreationEngine, ZipWriterFailureIsReportedAndTheStagingFolderGoes) {
    const QString root = freshFolder("zipfails");
    const auto failed = thrown<ArchiveError>([&] {
        // The parent folder of the destination does not exist, so the sources can be staged but
        // the writer cannot create its file.
        ZipEngine().create(
            requestFor(makeSourceTree(root), root + "/no/such/folder/x.zip", ArchiveFormat::zip),
            Reports().reporter());
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), ArchiveError::Case::operationFailed);
    // The writer's own reason follows the fixed text.
    EXPECT_TRUE(failed->errorDescription().startsWith("ZIP creation failed.\n")) << failed->what();
    // The file name is not part of the fixed text, so finding it shows that the writer's reason
    // was passed on.
    EXPECT_TRUE(failed->errorDescription().contains("x.zip")) << failed->what();
    EXPECT_TRUE(stagingFolders().isEmpty());
}
