/*
 * Checks when sources can be archived from where they lie instead of from a staged copy, and that
 * the archive holds the same entries either way. directSources is first asked alone, with and
 * without the survey that a preflight fills; after that real archives are created and read back
 * through entriesOf. Each test starts from the tree that SetUp builds under root. The tests of
 * whole and of stopped creations also expect the temporary and output folders to end up empty, so
 * a forgotten list or partial archive makes them fail.
 */
#include "Kelvra/engine/DirectSources.h"
#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/ArchiveService.h"
#include "Kelvra/engine/LibarchiveEngine.h"
#include "Kelvra/engine/SevenZipEngine.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace creationtest;

namespace {

QUrl url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// A listening socket's file at `path`; it stays after the socket is closed.
bool makeSocket(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // Zeroed first, so the copied path ends in a zero byte without one being written.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison leaves room for that zero byte: with the 108 bytes Linux gives sun_path, 107
    // is the longest path that fits.
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind is what creates the file, so no listen or accept is needed.
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

// Every entry of an archive by its stored name (bytes, "./" and a trailing "/" removed):
// "file:" and the data, "folder", or "link:" and the target.
QMap<QByteArray, QByteArray> entriesOf(const QString& path) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    QMap<QByteArray, QByteArray> entries;
    // Failure is not reported: an archive that cannot be opened gives an empty map, and one
    // damaged midway gives the entries before the damage. Tests notice it as missing entries.
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return entries;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when the stored name cannot be converted. The raw bytes then
        // stand in, so the entry still shows up under some name.
        const char* raw = archive_entry_pathname(entry);
        QByteArray name(utf8 ? utf8 : raw ? raw : "");
        // Trimmed once at each end, so "./Docs/" becomes "Docs". Unlike readArchive, this keeps an
        // entry for the root itself, under "" or ".", and a comparison with the expected map would
        // show it.
        if (name.startsWith("./"))
            name.remove(0, 2);
        if (name.endsWith('/'))
            name.chop(1);
        QByteArray value;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            value = "folder";
            break;
        case AE_IFLNK:
            value = QByteArray("link:") + archive_entry_symlink(entry);
            break;
        case AE_IFREG: {
            // The length comes from the entry's header. Data shorter than that leaves zero bytes
            // at the end, which makes the comparison fail instead of passing unnoticed.
            QByteArray data(qsizetype(archive_entry_size(entry)), '\0');
            archive_read_data(a.get(), data.data(), size_t(data.size()));
            value = "file:" + data;
            break;
        }
        default:
            value = "other";
        }
        entries.insert(name, value);
    }
    return entries;
}

// Hidden and System bring in dot files, sockets and broken links, which a plain listing would pass
// over. A folder that does not exist also lists as empty, so an empty result does not prove that
// the folder is there.
QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class DirectSources : public ::testing::Test {
protected:
    // "a" and "b" each hold a "Docs", so taking both makes names clash. "aXb" is never given as a
    // source; it is there because the pattern "a*b" would match it. "out" is made empty, so that
    // whatever appears in it comes from a creation.
    void SetUp() override {
        root = freshFolder("direct");
        testsupport::writeFile(root + "/a/Docs/x.txt", "x");
        testsupport::writeFile(root + "/a/Docs/skip/hidden.txt", "hidden");
        testsupport::writeFile(root + "/a/-dash", "dash");
        testsupport::writeFile(root + "/a/a*b", "star");
        testsupport::writeFile(root + "/a/aXb", "not a source");
        testsupport::writeFile(root + "/a/ blank", "blank");
        testsupport::writeFile(root + "/a/line\nbreak", "line");
        testsupport::writeFile(root + "/b/Other/z.txt", "z");
        testsupport::writeFile(root + "/b/Docs/w.txt", "w");
        QDir().mkpath(root + "/c/Sockets");
        testsupport::writeFile(root + "/c/Sockets/kept.txt", "kept");
        // A fatal failure in SetUp keeps the test body from running, so no case is judged on a
        // tree without its socket.
        ASSERT_TRUE(makeSocket(root + "/c/Sockets/s")) << "sandbox path too long for a socket";
        QDir().mkpath(root + "/out");
    }
    QString root;
};

} // namespace

TEST_F(DirectSources, SourcesAreReadWhereTheyLieOnlyWhenStagingWouldChangeNothing) {
    using Groups = std::vector<std::pair<QString, QList<QByteArray>>>;
    // No expected value means that the sources have to be staged. Otherwise it gives each parent
    // folder with the names to read from it, sorted whatever order the sources came in: "-dash"
    // (0x2D) before "Docs" (0x44) before "a*b" (0x61).
    const struct {
        const char* what;
        QList<QUrl> sources;
        QStringList excluded;
        DirectSourceLimits limits;
        std::optional<Groups> expected;
    } cases[] = {
        {"one folder, names sorted as bytes",
         {url(root + "/a/a*b"), url(root + "/a/Docs"), url(root + "/a/-dash")},
         {},
         {},
         Groups{{root + "/a", {"-dash", "Docs", "a*b"}}}},
        {"two folders",
         {url(root + "/b/Other"), url(root + "/a/Docs")},
         {},
         {},
         Groups{{root + "/a", {"Docs"}}, {root + "/b", {"Other"}}}},
        {"a tool that reads one list",
         {url(root + "/b/Other"), url(root + "/a/Docs")},
         {},
         {.oneFolder = true},
         std::nullopt},
        {"clashing names are staged", {url(root + "/a/Docs"), url(root + "/b/Docs")}, {}, {}, std::nullopt},
        {"the same source twice", {url(root + "/a/Docs"), url(root + "/a/Docs")}, {}, {}, std::nullopt},
        {"an excluded folder inside a source",
         {url(root + "/a/Docs")},
         {root + "/a/Docs/skip"},
         {},
         std::nullopt},
        {"an excluded folder elsewhere",
         {url(root + "/a/Docs")},
         {root + "/b"},
         {},
         Groups{{root + "/a", {"Docs"}}}},
        {"a socket, which staging leaves out", {url(root + "/c/Sockets")}, {}, {}, std::nullopt},
        {"a source that is gone", {url(root + "/a/gone")}, {}, {}, std::nullopt},
        {"a path that is not clean", {url(root + "/b/../a/Docs")}, {}, {}, std::nullopt},
        {"no sources", {}, {}, {}, std::nullopt},
        {"names any tar can take",
         {url(root + "/a/ blank"), url(root + "/a/line\nbreak")},
         {},
         {},
         Groups{{root + "/a", {" blank", "line\nbreak"}}}},
        {"a name a line list would trim", {url(root + "/a/ blank")}, {}, {.textLines = true}, std::nullopt},
        {"a name a line list would split",
         {url(root + "/a/line\nbreak")},
         {},
         {.textLines = true},
         std::nullopt},
        {"a wildcard is a name in a line list",
         {url(root + "/a/a*b")},
         {},
         {.textLines = true},
         Groups{{root + "/a", {"a*b"}}}},
    };
    // The case type has no name, hence the generic parameter. A failed ASSERT leaves only this
    // lambda, so the remaining cases still run, and it also keeps an empty expected value from
    // being dereferenced below.
    const auto check = [](const auto& c, const SourceSurvey* survey) {
        const std::optional<std::vector<SourceFolder>> found =
            directSources(c.sources, c.excluded, c.limits, survey);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found)
            return;
        Groups groups;
        for (const SourceFolder& folder : *found)
            groups.push_back({QFile::decodeName(folder.folder), {folder.names.begin(), folder.names.end()}});
        EXPECT_EQ(groups, *c.expected);
    };
    for (const auto& c : cases) {
        {
            // The inner block ends this trace before the second run sets its own, so a failure
            // carries only the label of the run it belongs to.
            SCOPED_TRACE(c.what);
            check(c, nullptr);
        }
        // A creation decides from its preflight's walk instead; a source that is gone stops the
        // preflight, and with it the creation, before any tool.
        SourceSurvey survey;
        try {
            ArchiveService().preflight(c.sources, &survey);
        } catch (const std::exception&) {
            // A case the preflight refuses is judged only by the run without a survey above.
            continue;
        }
        SCOPED_TRACE(std::string(c.what) + ", from the preflight's survey");
        check(c, &survey);
    }
}

// The survey answers for folders made after it: the creation's temporary folder is made once
// the preflight is done, and may lie inside a source, under its own name or through a link.
TEST_F(DirectSources, ASurveyKnowsFoldersMadeInsideTheSourcesSinceTheWalk) {
    const QList<QUrl> sources{url(root + "/a/Docs"), url(root + "/b/Other")};
    SourceSurvey survey;
    ArchiveService().preflight(sources, &survey);
    // An unfinished survey would make directSources walk the sources itself, and the cases below
    // would then no longer test what the survey answers.
    ASSERT_TRUE(survey.isFinished());
    // Made after the preflight on purpose: the walk cannot have met this folder, so the survey has
    // to work out that it lies inside a source.
    ASSERT_TRUE(QDir().mkpath(root + "/a/Docs/skip/made-later"));
    // "via" points at "b", so "via/Other/later" and "b/Other/later" are one folder. Comparing path
    // text alone would place the first outside every source.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(root + "/b").constData(), QFile::encodeName(root + "/via").constData()),
        0);
    ASSERT_TRUE(QDir().mkpath(root + "/b/Other/later"));
    // One flag drives both checks: an excluded folder that the survey holds forces staging, so
    // directSources must then give no value. Only lying in a source or being one counts; "a"
    // merely contains a source and does not.
    const struct {
        const char* what;
        QString excluded;
        bool staged;
    } cases[] = {
        {"a folder made inside a source", root + "/a/Docs/skip/made-later", true},
        {"a folder made inside a source, named through a link", root + "/via/Other/later", true},
        {"a source itself", root + "/b/Other", true},
        {"the folder holding the sources", root + "/a", false},
        {"a folder beside the sources", root + "/out", false},
        {"a folder that does not exist", root + "/a/Docs/none", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(survey.holds(c.excluded), c.staged);
        EXPECT_EQ(directSources(sources, {c.excluded}, {}, &survey).has_value(), !c.staged);
    }
    // A survey that was never finished decides nothing: the sources are walked.
    SourceSurvey unfinished;
    unfinished.noteUnseen();
    // Nothing is excluded, so walking the two sources finds no reason to stage them, and a value
    // is expected despite what was noted in the survey.
    EXPECT_TRUE(directSources(sources, {}, {}, &unfinished).has_value());
}

// The tar and 7z tools read unstaged sources by name, each exactly as it is spelled; what
// staging leaves out stays out; no list or staging folder outlives the creation.
TEST_F(DirectSources, ArchivesHoldExactlyTheSourcesWhetherStagedOrNot) {
    const struct {
        const char* what;
        QList<QUrl> sources;
        QMap<QByteArray, QByteArray> expected;
    } cases[] = {
        {"odd names from one folder",
         {url(root + "/a/-dash"), url(root + "/a/a*b"), url(root + "/a/ blank"),
          url(root + "/a/line\nbreak")},
         {{"-dash", "file:dash"},
          {"a*b", "file:star"},
          {" blank", "file:blank"},
          {"line\nbreak", "file:line"}}},
        // Were the name a pattern, "aXb" would be archived too.
        {"a wildcard in a name", {url(root + "/a/a*b")}, {{"a*b", "file:star"}}},
        {"two folders",
         {url(root + "/a/Docs"), url(root + "/b/Other")},
         {{"Docs", "folder"},
          {"Docs/x.txt", "file:x"},
          {"Docs/skip", "folder"},
          {"Docs/skip/hidden.txt", "file:hidden"},
          {"Other", "folder"},
          {"Other/z.txt", "file:z"}}},
        {"a socket is left out",
         {url(root + "/c/Sockets")},
         {{"Sockets", "folder"}, {"Sockets/kept.txt", "file:kept"}}},
    };
    // Each of the four cases runs in all five formats, twenty creations in total. An empty tool
    // list means that the format does not depend on the choice of tar tool; the service still
    // needs a libarchive engine and gets the default one. The xz row names bsdtar, so that tool is
    // covered whatever the defaults are.
    const struct {
        ArchiveFormat format;
        QStringList tarTools;
    } formats[] = {{ArchiveFormat::tar, LibarchiveEngine::defaultTools()},
                   {ArchiveFormat::tarGzip, LibarchiveEngine::defaultTools()},
                   {ArchiveFormat::tarXz, {"/usr/bin/bsdtar"}},
                   {ArchiveFormat::sevenZip, {}},
                   {ArchiveFormat::zip, {}}};
    for (const auto& c : cases) {
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(c.what) + " in " + rawValue(f.format).toStdString() + " " +
                         f.tarTools.value(0).toStdString());
            const QString destination = root + "/out/archive." + rawValue(f.format).toLower();
            QFile::remove(destination);
            // The temporary Reports lasts until the end of this whole statement, so the pointer
            // its reporter captured stays valid for as long as create runs.
            ArchiveService(
                SevenZipEngine(),
                LibarchiveEngine(f.tarTools.isEmpty() ? LibarchiveEngine::defaultTools() : f.tarTools),
                ZipEngine())
                .create(requestFor(c.sources, destination, f.format), Reports().reporter());
            // A copy, because the same case is compared again for the next format. Each folder in
            // these cases has contents, so a ZIP is expected to lack all of them.
            QMap<QByteArray, QByteArray> expected = c.expected;
            // A ZIP has no entries for folders with contents.
            if (f.format == ArchiveFormat::zip)
                expected.removeIf([](auto entry) { return entry.value() == "folder"; });
            // Whole maps are compared, so an entry too many, such as "aXb" or the socket, fails
            // just as a missing one does.
            EXPECT_EQ(entriesOf(destination), expected);
            EXPECT_EQ(everythingIn(temporaryRoot()), QStringList());
            // With the archive itself removed, whatever remains in the output folder was left
            // there by the creation.
            QFile::remove(destination);
            EXPECT_EQ(everythingIn(root + "/out"), QStringList());
        }
    }
}

TEST_F(DirectSources, ExcludedFoldersStayOutOfUnstagedSourcesToo) {
    for (const ArchiveFormat format : {ArchiveFormat::tar, ArchiveFormat::sevenZip}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString destination = root + "/out/archive." + rawValue(format).toLower();
        const CreateRequest request =
            requestFor({url(root + "/a/Docs"), url(root + "/b/Other")}, destination, format);
        std::unique_ptr<ArchiveEngine> engine;
        if (format == ArchiveFormat::tar)
            engine = std::make_unique<LibarchiveEngine>();
        else
            engine = std::make_unique<SevenZipEngine>();
        // The engine is called directly because its create takes the list of excluded folders.
        // "skip" lies inside the first source, an arrangement for which directSources gives no
        // value, while "x.txt" right beside it must still be stored.
        engine->create(request, Reports().reporter(), {root + "/a/Docs/skip"}, nullptr);
        const QMap<QByteArray, QByteArray> entries = entriesOf(destination);
        EXPECT_EQ(entries.value("Docs/x.txt"), "file:x");
        EXPECT_EQ(entries.value("Other/z.txt"), "file:z");
        // The folder and its file are checked separately, since an archive could leave out one and
        // still hold the other.
        EXPECT_FALSE(entries.contains("Docs/skip"));
        EXPECT_FALSE(entries.contains("Docs/skip/hidden.txt"));
    }
}

// A stopped creation of unstaged sources kills the tool and leaves neither its name lists
// nor a partial archive behind.
TEST_F(DirectSources, AStoppedCreationLeavesNothingBehind) {
    // A tar stand-in that writes part of an archive and then never ends on its own. Its
    // running mark, made whole at once, holds the archive's path.
    const QByteArray mark = QFile::encodeName(root) + "/tools/running";
    // The script expects the archive's path as its second argument. The mark is written under
    // another name and then moved, so a reader that sees it sees the full path. exec puts tail in
    // the shell's own process; without it, killing the tool could end the shell and leave tail
    // running.
    const QString tool = writeScript(root + "/tools/tar", "printf 'partial' > \"$2\"\n"
                                                          "printf '%s' \"$2\" > '" +
                                                              mark + ".part'; mv '" + mark + ".part' '" +
                                                              mark + "'\nexec tail -f /dev/null\n");
    // Service and promise are shared with the thread, because a failed ASSERT can leave this
    // function while the creation is still running.
    auto service = std::make_shared<ArchiveService>(SevenZipEngine(), LibarchiveEngine({tool}), ZipEngine());
    auto outcome = std::make_shared<std::promise<bool>>();
    std::future<bool> finished = outcome->get_future();
    const CreateRequest request =
        requestFor({url(root + "/a/Docs")}, root + "/out/killed.tar", ArchiveFormat::tar);
    // Detached, not joined: if the tool survives the cancel, a join would hang the test, whereas
    // the timed wait below reports it.
    std::thread([service, outcome, request] {
        try {
            service->create(request, Reports().reporter());
            // Reached only when create returns normally, which here means that the cancel did not
            // stop it.
            outcome->set_value(false);
        } catch (const ArchiveError& error) {
            outcome->set_value(error.kind() == ArchiveError::Case::cancelled);
        }
    }).detach();
    // Cancelling before the mark exists could stop the creation before the tool has started, and
    // nothing would be shown about killing it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(root + "/tools/running"); }, 30000));
    // The tool reads its list beside the archive, in the creation's own folder, which goes
    // with the creation however it ends.
    const QString creationFolder = QFileInfo(testsupport::readFile(root + "/tools/running")).path();
    EXPECT_EQ(everythingIn(creationFolder).filter("killed.tar.names-").size(), 1)
        << "the tool reads its list";
    service->cancel();
    // Must hold before get is called, since get would wait without limit for a creation that never
    // ends.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the tool was not killed";
    EXPECT_TRUE(finished.get());
    EXPECT_EQ(everythingIn(temporaryRoot()), QStringList());
    EXPECT_EQ(everythingIn(root + "/out"), QStringList());
    EXPECT_FALSE(QFileInfo::exists(creationFolder));

    for (const ArchiveFormat format : {ArchiveFormat::tarXz, ArchiveFormat::sevenZip}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString destination = root + "/out/stopped." + rawValue(format).toLower();
        const ArchiveService service;
        bool stopped = false;
        try {
            // Each report cancels again, so the first one already asks for the stop. "stopped"
            // stays false if no report arrives, if create returns normally, or if the error is of
            // another kind.
            service.create(requestFor({url(root + "/a/Docs")}, destination, format),
                           [&](std::optional<double>, const QString&) { service.cancel(); });
        } catch (const ArchiveError& error) {
            stopped = error.kind() == ArchiveError::Case::cancelled;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(everythingIn(temporaryRoot()), QStringList());
        EXPECT_EQ(everythingIn(root + "/out"), QStringList());
    }
}
