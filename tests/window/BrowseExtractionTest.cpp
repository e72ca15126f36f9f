// Extracting from the browse page: into a chosen folder, the whole archive or the
// selection, and the file manager's extract-here and extract-to with what follows them.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/Utility.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "tests/window/BrowseOpenExtractTestSupport.h"

#include <QFileInfo>

using openextract::HostedPage;
using openextract::namesIn;

namespace {

// One top-level folder, so an extraction adds exactly one item to its destination.
QString projectArchive() {
    // Both entries are regular files and no folder entry is written, so "project" exists in the
    // archive only through their paths.
    const QString path = browsertest::freshFolder("project") + "/project.zip";
    // The result can be dropped here because writeZip itself records a test failure when writing
    // goes wrong.
    flowstest::writeZip(path, {{"project/readme.txt", "read me"}, {"project/src/main.c", "int main;"}});
    return path;
}

// Stands in for a sandbox's permissions while it lives (the suite may run as root, who
// passes every real test).
class AccessTest {
public:
    // The access test is set for the whole process, and the destructor resets it to none rather
    // than to an earlier one, so two of these must not overlap. Declare it after whatever its
    // callback captures by reference, so that it is removed before those objects go.
    explicit AccessTest(Utility::AccessTest test) { Utility::setAccessTest(std::move(test)); }
    ~AccessTest() { Utility::setAccessTest(nullptr); }
};

// Answers the panel that chooseDestination has put up, as a user who picks `folder` and confirms.
// Call it after chooseDestination and assert on the result before waiting for the extraction.
bool finishDestinationPanel(HostedPage& host, const QString& folder) {
    return host.stage.presenter.finishPanel({platform::ModalResponse::OK, {QUrl::fromLocalFile(folder)}});
}

} // namespace

TEST(BrowseExtraction, extractToWritesTheWholeArchiveOrTheSelectionAndRenamesOnTheSecondRun) {
    HostedPage host;
    ASSERT_TRUE(host.open(browsertest::standardArchive()));
    const QString base = browsertest::freshFolder("extract-to");
    const QString whole = base + "/whole";
    const QString some = base + "/some";
    QDir().mkpath(whole);
    QDir().mkpath(some);

    // The second run meets the names the first one wrote, so every top-level item must come out
    // again under a numbered name.
    for (int run = 0; run < 2; ++run) {
        // A leftover drag item must not narrow the extraction: one item is planted here, yet all
        // five top-level items are expected in the folder, and the list must be empty afterwards.
        host.page->draggItems = {host.page->root()->children().first()};
        host.page->chooseDestination();
        ASSERT_TRUE(finishDestinationPanel(host, whole));
        // The page starts no second reader run while one is winding down, so each round has to end
        // before the next begins.
        ASSERT_TRUE(host.idleAfterExtraction());
        EXPECT_TRUE(host.page->draggItems.isEmpty());
    }
    const platform::FilePanel& panel = host.stage.presenter.panels().first().panel;
    EXPECT_EQ(panel.message, texts::selectDestinationFolderForExtraction.text());
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.directoryURL, QUrl::fromLocalFile(QFileInfo(host.page->path()).absolutePath()))
        << "the panel starts in the archive's folder";
    // The number goes before the extension, as in "a (1).png", and after the whole name of a
    // folder. A space sorts before a dot, which puts "C (1).zip" ahead of "C.zip", while "docs"
    // precedes "docs (1)".
    EXPECT_EQ(namesIn(whole), (QStringList{"C (1).zip", "C.zip", "a (1).png", "a.png", "b (1).txt", "b.txt",
                                           "docs", "docs (1)", "empty", "empty (1)"}));
    // Only the top-level folder is renamed; the paths below it keep their names.
    EXPECT_EQ(testsupport::readFile(whole + "/docs (1)/inner/deep.txt").size(), 20);

    for (int run = 0; run < 2; ++run) {
        // Two selected items over two runs give four names; any other name in the folder would
        // mean that the selection was ignored.
        host.select({"b.txt", "docs"});
        host.page->chooseDestination();
        ASSERT_TRUE(finishDestinationPanel(host, some));
        ASSERT_TRUE(host.idleAfterExtraction());
    }
    EXPECT_EQ(namesIn(some), (QStringList{"b (1).txt", "b.txt", "docs", "docs (1)"}));
    EXPECT_TRUE(host.stage.presenter.alerts().isEmpty());
    // Extraction through the destination panel neither reveals anything nor closes the window,
    // unlike the file manager's requests.
    EXPECT_TRUE(host.stage.workspace.revealed.isEmpty());
    EXPECT_TRUE(host.windowOpen());
}

TEST(BrowseExtraction, withoutAnArchiveThereIsNothingToExtract) {
    HostedPage host;
    // No archive was opened, so the alert has to come instead of the panel, not after it.
    host.page->chooseDestination();
    EXPECT_TRUE(host.stage.presenter.panels().isEmpty());
    ASSERT_EQ(host.stage.presenter.alerts().size(), 1);
    EXPECT_EQ(host.stage.lastAlert(), texts::noFilesAvailableForExtraction.text());
    EXPECT_EQ(host.stage.presenter.alerts().first().alert.buttons, QStringList{texts::ok.text()});
}

TEST(BrowseExtraction, extractHereClosesTheWindowThenSelectsTheNewItem) {
    const QString hiddenOnly = browsertest::freshFolder("hidden") + "/hidden.zip";
    ASSERT_TRUE(flowstest::writeZip(hiddenOnly, {{".config/settings", "x"}}));
    // `taken` puts a "project" folder in the destination beforehand, and `selected` is the name,
    // relative to the destination, that must be revealed.
    const struct {
        const char* name;
        QString archive;
        bool taken;
        QString selected;
    } cases[] = {{"free", projectArchive(), false, "project"},
                 {"name taken", projectArchive(), true, "project (1)"},
                 // Nothing visible is new: the top-level entry's expected place.
                 {"only hidden names", hiddenOnly, false, ".config"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostedPage host;
        ASSERT_TRUE(host.open(c.archive));
        const QString destination = browsertest::freshFolder("here");
        // A hidden item that was there before the extraction must not be mistaken for an extracted
        // one.
        QDir().mkpath(destination + "/.hidden-before");
        if (c.taken)
            QDir().mkpath(destination + "/project");
        // Each archive holds one of these two names, so there is a selection that the extraction
        // can clear.
        host.select({"project", ".config"});
        // The first and third flags together ask for the window to close and the new item to be
        // selected; the middle one, used alone in the next test, reveals the destination folder.
        host.page->extractAll(QUrl::fromLocalFile(destination), true, false, true);
        EXPECT_TRUE(host.page->outlineView()->selectionModel()->selectedRows().isEmpty());
        // The reveal is the last step, after the window has closed, so the wait is for it and not
        // for the reader to become idle.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !host.stage.workspace.revealed.isEmpty(); },
                                           browsertest::waitMs));
        EXPECT_EQ(host.controller.closes, 1);
        // Counts the reveals already made when the window closed; zero proves that the close came
        // first.
        EXPECT_EQ(host.controller.revealedAtClose, 0);
        EXPECT_FALSE(host.windowOpen());
        EXPECT_EQ(host.stage.workspace.revealed,
                  QList<QList<QUrl>>{{QUrl::fromLocalFile(destination + "/" + c.selected)}});
        EXPECT_TRUE(QFileInfo(destination + "/" + c.selected).isDir());
        // The request's flags and lists serve one extraction only; left set, they would steer the
        // next one.
        EXPECT_FALSE(host.page->closeWindowAfterExtraction);
        EXPECT_FALSE(host.page->selectExtractedItemsAfterExtraction);
        EXPECT_TRUE(host.page->extractedItemURLs.isEmpty());
        EXPECT_TRUE(host.page->destinationChildrenBeforeExtraction.isEmpty());
    }
}

TEST(BrowseExtraction, extractToRevealsTheFolderOnceAndTheWindowStays) {
    HostedPage host;
    ASSERT_TRUE(host.open(projectArchive()));
    const QString destination = browsertest::freshFolder("to");
    host.page->extractAll(QUrl::fromLocalFile(destination), false, true, false);
    ASSERT_TRUE(host.idleAfterExtraction());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !host.page->revealDestinationAfterExtraction; },
                                       browsertest::waitMs));
    // A second reveal that must not happen cannot be waited for, so the test lets several times
    // both pauses go by before it compares the list.
    QTest::qWait(4 * (host.page->finishExtractionPauseMs + host.page->selectItemPauseMs));
    EXPECT_EQ(host.stage.workspace.revealed, QList<QList<QUrl>>{{QUrl::fromLocalFile(destination)}});
    EXPECT_TRUE(host.windowOpen());
    EXPECT_EQ(host.controller.closes, 0);
    EXPECT_EQ(namesIn(destination), QStringList{"project"});
}

// No access to the folder ends in the failure alert, never in a sheet that waits for
// ever, and the failed request from the file manager steers nothing that follows.
TEST(BrowseExtraction, aFolderWithoutAccessFailsAndALaterExtractToClosesNothing) {
    HostedPage host;
    ASSERT_TRUE(host.open(projectArchive()));
    const QString locked = browsertest::freshFolder("locked");
    const QString open = browsertest::freshFolder("open");
    // Cleaning the path makes spellings such as a trailing slash compare equal to `locked`; every
    // other folder stays accessible.
    AccessTest access([&](const QString& path) { return QDir::cleanPath(path) != locked; });

    host.page->extractAll(QUrl::fromLocalFile(locked), true, false, true);
    ASSERT_TRUE(host.idleAfterExtraction());
    ASSERT_TRUE(host.stage.waitForAlerts(1));
    EXPECT_EQ(host.stage.lastAlert(), texts::extractionFailed.text());
    EXPECT_EQ(host.stage.presenter.alerts().last().alert.informativeText, extractionErrorMessage(3));
    EXPECT_TRUE(namesIn(locked).isEmpty());
    EXPECT_FALSE(host.page->closeWindowAfterExtraction);
    EXPECT_FALSE(host.page->selectExtractedItemsAfterExtraction);

    // This path asks for neither closing nor selecting, so a closed window or a reveal below could
    // only come from the failed request's flags.
    host.page->chooseDestination();
    ASSERT_TRUE(finishDestinationPanel(host, open));
    ASSERT_TRUE(host.idleAfterExtraction());
    QTest::qWait(4 * (host.page->finishExtractionPauseMs + host.page->selectItemPauseMs));
    EXPECT_EQ(namesIn(open), QStringList{"project"});
    EXPECT_TRUE(host.windowOpen());
    EXPECT_EQ(host.controller.closes, 0);
    EXPECT_TRUE(host.stage.workspace.revealed.isEmpty());
    EXPECT_EQ(host.stage.presenter.alerts().size(), 1);
}

TEST(BrowseExtraction, givenItemsWaitForTheAccessPanelOnTheMainThread) {
    HostedPage host;
    ASSERT_TRUE(host.open(projectArchive()));
    const QString locked = browsertest::freshFolder("items-locked");
    // The user's OK in the second panel grants the folder.
    AccessTest access([&](const QString& path) {
        // The first request's panel is number one and still leaves the folder refused; access
        // opens once the second request has shown its own.
        return QDir::cleanPath(path) != locked || host.stage.presenter.panels().size() >= 2;
    });
    const QList<ZPArchiveItemPtr> items = host.page->root()->children();

    // Cancelled: the alert, nothing written.
    host.page->extractItems(items, locked);
    ASSERT_TRUE(host.idleAfterExtraction());
    ASSERT_TRUE(host.stage.waitForAlerts(1));
    EXPECT_EQ(host.stage.presenter.alerts().last().alert.informativeText, extractionErrorMessage(3));
    EXPECT_TRUE(namesIn(locked).isEmpty());

    // Granted in the panel: written there.
    host.stage.presenter.answerPanel({platform::ModalResponse::OK, {QUrl::fromLocalFile(locked)}});
    // The answer is queued before this call because the access panel is modal, unlike the
    // destination panel, which is finished after it has been shown.
    host.page->extractItems(items, locked);
    ASSERT_TRUE(host.idleAfterExtraction());
    EXPECT_EQ(namesIn(locked), QStringList{"project"});
    // One panel for each request: the refusal of the first is not remembered for the second.
    ASSERT_EQ(host.stage.presenter.panels().size(), 2);
    const auto& asked = host.stage.presenter.panels().last();
    EXPECT_TRUE(asked.modal);
    EXPECT_EQ(asked.panel.prompt, texts::allowAccessToThisPath.text());
    EXPECT_EQ(asked.panel.directoryURL, QUrl::fromLocalFile(locked));
    EXPECT_EQ(host.stage.presenter.alerts().size(), 1);
}

TEST(BrowseExtraction, entryNamesThatLeadOutWriteNothingOutsideTheDestination) {
    HostedPage host;
    const QString base = browsertest::freshFolder("malicious");
    // Two levels below `base`, so that "../escaped.txt" would land in "inside" and
    // "../../escaped-twice.txt" in `base`, both of which are listed below.
    const QString destination = base + "/inside/out";
    QDir().mkpath(destination);
    const QString archive = base + "/bad.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"../escaped.txt", "out"},
                                              {"../../escaped-twice.txt", "out"},
                                              {base + "/absolute.txt", "out"},
                                              {"fine.txt", "in"}}));
    ASSERT_TRUE(host.open(archive));
    host.page->extractAll(QUrl::fromLocalFile(destination), false, false, false);
    ASSERT_TRUE(host.idleAfterExtraction());
    // Covers the entry that climbs two levels and the one with an absolute path, since both point
    // straight into `base`.
    EXPECT_EQ(namesIn(base), (QStringList{"bad.zip", "inside"}));
    EXPECT_EQ(namesIn(base + "/inside"), QStringList{"out"});
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(base).absolutePath() + "/escaped-twice.txt"));
    // The refused entries do not keep the ordinary one from being written.
    EXPECT_EQ(testsupport::readFile(destination + "/fine.txt"), "in");
}

TEST(BrowseExtraction, aWrongPasswordSaysSoAndTheNextExtractionAsksAgain) {
    HostedPage host;
    const QString archive = browsertest::freshFolder("locked-zip") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"s.txt", "secret"}}, {"right"}));
    ASSERT_TRUE(host.open(archive));
    const QString destination = browsertest::freshFolder("password-out");
    // Looks the sheet up afresh on each call, since each extraction may have its own; null while
    // there is none keeps answerPrompt waiting.
    const auto prompt = [&]() -> AskForPasswordWindowController* {
        auto* sheet = host.page->extractArchiveProgressWindowController();
        return sheet ? sheet->askForPasswordWindowController() : nullptr;
    };

    host.page->extractAll(QUrl::fromLocalFile(destination), false, true, false);
    ASSERT_TRUE(flowstest::answerPrompt(prompt, "wrong"));
    ASSERT_TRUE(host.idleAfterExtraction());
    ASSERT_TRUE(host.stage.waitForAlerts(1));
    EXPECT_EQ(host.stage.lastAlert(), texts::extractionFailed.text());
    EXPECT_EQ(host.stage.presenter.alerts().last().alert.informativeText, texts::invalidPassword.text());
    // The rejected password must not be kept, or the next extraction would use it instead of
    // asking.
    EXPECT_TRUE(host.page->ordaner()->password().isEmpty());
    EXPECT_TRUE(host.stage.workspace.revealed.isEmpty());

    host.page->chooseDestination();
    ASSERT_TRUE(finishDestinationPanel(host, destination));
    ASSERT_TRUE(flowstest::answerPrompt(prompt, "right"));
    ASSERT_TRUE(host.idleAfterExtraction());
    // Both runs share the destination, and the text is expected under the plain name, so the
    // failed run must not have left an "s.txt" in the way.
    EXPECT_EQ(testsupport::readFile(destination + "/s.txt"), "secret");
    EXPECT_EQ(host.stage.presenter.alerts().size(), 1);
    // The failed request's reveal does not follow the later success.
    EXPECT_TRUE(host.stage.workspace.revealed.isEmpty());
}
