/*
 * Tests how Utility gains the use of a folder before an action or extraction runs in it: directly,
 * through a stored bookmark, through one made on the spot, or by asking in a panel. The access
 * test is replaced by one the tests control, the panel by a scripted user, and the page by one
 * that extracts a real one-file archive and records its calls. What is checked is therefore the
 * outcome on disk, the bookmark left in the settings and the number of accesses still held. The
 * replaced access test is shared by all of Utility, so the object that installs it has to live
 * through the calls it should govern.
 */
#include "Kelvra/engine/Utility.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

using namespace readerfixtures;

namespace {

// Stands in for a sandbox: a folder can be used once the user granted it in the panel, or
// while a bookmark's access to it is held. Everything else is refused, whoever runs the
// test (root passes every real permission test).
class SandboxedAccess {
public:
    // The installed function keeps a pointer to this object, so the object must stay where it is.
    // A second one made meanwhile would replace the first one's test.
    SandboxedAccess() {
        Utility::setAccessTest([this](const QString& path) {
            return granted.contains(QDir::cleanPath(path)) || platform::securityScopedAccessCount(path) > 0;
        });
    }
    // Takes the function out again before the pointer it holds goes bad.
    ~SandboxedAccess() { Utility::setAccessTest(nullptr); }
    // Paths are cleaned here and in the lookup, so a trailing slash makes no difference.
    void grant(const QString& path) { granted.insert(QDir::cleanPath(path)); }

    // Open to the tests, so that one can withdraw a grant while the replaced test stays installed.
    QSet<QString> granted;
};

// The user at the panel: records what was shown and answers with `answer`, granting it
// when `grants` (a real sandbox's panel grants the folder chosen).
struct PanelUser {
    // Left null, the panel still answers but grants nothing.
    SandboxedAccess* access = nullptr;
    // No value means that the user cancels.
    std::optional<QUrl> answer = std::nullopt;
    bool grants = true;
    bool answerLater = false;
    QList<Utility::AccessPanel> shown = {};
    // Holds the completion when `answerLater` is set; the test calls it itself to play an answer
    // that comes after the call has returned.
    Utility::PanelCompletion pending = nullptr;

    // The function returned points back to this object, which must outlive the call it is passed
    // to.
    Utility::PresentPanel present() {
        return [this](const Utility::AccessPanel& panel, Utility::PanelCompletion completion) {
            shown.append(panel);
            if (answer && grants && access)
                access->grant(answer->toLocalFile());
            // The grant has been made by now. Completing first would let Utility test the folder
            // again while it is still refused.
            if (answerLater)
                pending = std::move(completion);
            else
                completion(answer);
        };
    }
};

struct Performed {
    QList<bool> calls;
    // Scoped accesses held on the folder while the action ran.
    QList<int> heldAccess;
    // Set by a test that looks at `heldAccess`; the others leave it empty.
    QString folder;
    Utility::Perform perform() {
        return [this](bool granted) {
            calls.append(granted);
            heldAccess.append(platform::securityScopedAccessCount(folder));
        };
    }
};

QUrl urlOf(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// The key comes from the folder as it is now, so the folder must exist: missing folders share one
// key.
void storeBookmarkOf(const QString& path) {
    platform::UserDefaults::standard().set(Utility::bookmarkKey(urlOf(path)), platform::bookmarkData(path));
}

bool hasStoredBookmark(const QString& path) {
    return platform::UserDefaults::standard().hasStoredValue(Utility::bookmarkKey(urlOf(path)));
}

// The folder's stored bookmark names where it was before it moved to `folder`: it goes
// with the folder's key, yet no longer resolves to the folder.
void makeStale(const QString& folder) {
    // The key names the folder by reference, which survives a rename, while the bookmark still
    // holds the old path. Storing first and renaming afterwards therefore puts a stale bookmark
    // under the key of `folder`.
    const QString before = folder + QStringLiteral("-before");
    // The rename below needs its target name free. A failed ASSERT leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(before));
    storeBookmarkOf(before);
    ASSERT_TRUE(QDir().rename(before, folder));
    ASSERT_TRUE(hasStoredBookmark(folder));
    const auto resolved = platform::resolveBookmarkData(
        platform::UserDefaults::standard().data(Utility::bookmarkKey(urlOf(folder))));
    // Confirms the setup, since a bookmark that still resolved cleanly would make the stale cases
    // pass or fail for the wrong reason.
    ASSERT_TRUE(resolved && resolved->isStale);
}

// A listed archive and the page Utility drives; records what the page was asked.
class Page : public ExtractionPage {
public:
    // Completions are cleared after listing, so those counted later come from extractions.
    explicit Page(const QString& archive) {
        EXPECT_EQ(openAndList(reader, recorder, archive), 0);
        recorder.completions.clear();
    }
    // Attaches the recorder before handing out the reader, so an extraction that Utility starts on
    // it directly is recorded too.
    ZPExtractArchive& ordaner() override {
        recorder.attach(reader);
        return reader;
    }
    // An empty list stands for the whole archive.
    void runExtraction(const QList<ZPArchiveItemPtr>& items, const QString& destination) override {
        runs.append(destination);
        recorder.attach(reader);
        if (items.isEmpty())
            reader.extract(destination);
        else
            reader.extractItems(items, destination);
    }
    // Records a refusal as well but extracts nothing for it, so `itemRuns` tells whether an answer
    // came through the page.
    void runItemExtraction(bool granted, const QList<ZPArchiveItemPtr>& items,
                           const QString& destination) override {
        itemRuns.append(granted);
        if (granted)
            ordaner().extractItems(items, destination);
    }
    QList<ZPArchiveItemPtr> topEntries() const { return reader.root()->children(); }

    ZPExtractArchive reader;
    Recorder recorder;
    QStringList runs;
    QList<bool> itemRuns;
};

// One entry is enough: a first extraction gives a.txt, and a second into the same folder shows up
// as a renamed copy.
QString smallArchive(const QString& folder) {
    const QString archive = folder + QStringLiteral("/small.zip");
    EXPECT_TRUE(writeArchive(archive, "zip", {file(QStringLiteral("a.txt"), "alpha")}));
    return archive;
}

} // namespace

TEST(UtilityTest, KeyNamesTheFolderByReferenceAndMissingFoldersShareOne) {
    const QString folder = freshFolder(QStringLiteral("key"));
    EXPECT_EQ(Utility::bookmarkKey(urlOf(folder)),
              QStringLiteral("bc_") + platform::fileReferenceURL(folder).toString());
    // The second "bc_" belongs to the fallback text that takes the place of the reference, behind
    // the usual prefix.
    EXPECT_EQ(Utility::bookmarkKey(urlOf(folder + QStringLiteral("/missing"))),
              QStringLiteral("bc_bc_unknown"));

    const Utility::AccessPanel panel = Utility::accessPanel(urlOf(folder));
    EXPECT_EQ(panel.directoryURL, urlOf(folder));
    EXPECT_EQ(panel.prompt, QStringLiteral("Allow access to this path"));
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canCreateDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.showsHiddenFiles);
    EXPECT_TRUE(panel.treatsFilePackagesAsDirectories);
}

TEST(UtilityTest, UsableFolderPerformsAtOnceWithoutBookmarkOrPanel) {
    const QString folder = freshFolder(QStringLiteral("usable"));
    PanelUser user;
    Performed performed;
    // No access test is installed by this test, so the freshly made folder counts as usable and
    // neither a bookmark nor the panel is needed.
    Utility::withFolderAccess(urlOf(folder), performed.perform(), {.presentPanel = user.present()});
    EXPECT_EQ(performed.calls, QList<bool>{true});
    EXPECT_TRUE(user.shown.isEmpty());
    EXPECT_FALSE(hasStoredBookmark(folder));
}

TEST(UtilityTest, StoredBookmarkGivesAccessOnlyWhileTheActionRuns) {
    SandboxedAccess access;
    const QString folder = freshFolder(QStringLiteral("bookmarked"));
    storeBookmarkOf(folder);
    PanelUser user;
    Performed performed;
    performed.folder = folder;
    // Nothing is ever granted here, so the access held through the bookmark is all that makes the
    // folder usable. The count must be 1 during the action and back at 0 after it, or accesses
    // would pile up.
    Utility::withFolderAccess(urlOf(folder), performed.perform(), {.presentPanel = user.present()});
    EXPECT_EQ(performed.calls, QList<bool>{true});
    EXPECT_EQ(performed.heldAccess, QList<int>{1});
    EXPECT_EQ(platform::securityScopedAccessCount(folder), 0);
    EXPECT_TRUE(user.shown.isEmpty());
}

// Cases where the panel is needed, and what its answer leads to.
TEST(UtilityTest, PanelAnswersDecideAccessAndTheStoredBookmark) {
    struct Case {
        const char* name;
        bool staleBookmark;
        bool remember;
        bool answerChosen; // false: cancelled
        bool grants;       // the panel's choice really grants access
        bool expectGranted;
        bool expectStored;
    };
    // The bookmark is stored on the user's choice, not on the result: in the last case access is
    // still refused, yet the bookmark stays. With remember off it is the other way round, as
    // access is given and the old bookmark goes.
    const Case cases[] = {
        {"confirmed", false, true, true, true, true, true},
        {"cancelled", false, true, false, true, false, false},
        {"stale bookmark replaced", true, true, true, true, true, true},
        {"remember off removes the bookmark", false, false, true, true, true, false},
        // On Linux a choice in the panel lifts no permission: tested again, still refused.
        {"confirmed but still not writable", false, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxedAccess access;
        const QString folder = freshFolder(QString::fromLatin1(c.name).replace(u' ', u'-'));
        // The remember-off case starts with a good bookmark. The panel is still expected to show
        // once, so that bookmark is not used to skip the question.
        if (c.staleBookmark)
            makeStale(folder);
        else if (!c.remember)
            storeBookmarkOf(folder);
        PanelUser user{&access};
        if (c.answerChosen)
            user.answer = urlOf(folder);
        user.grants = c.grants;
        Performed performed;
        Utility::withFolderAccess(urlOf(folder), performed.perform(),
                                  {.remember = c.remember, .presentPanel = user.present()});
        EXPECT_EQ(user.shown.size(), 1);
        EXPECT_EQ(performed.calls, QList<bool>{c.expectGranted});
        EXPECT_EQ(hasStoredBookmark(folder), c.expectStored);
        if (c.expectStored) {
            // A stale bookmark left in place would also count as stored, as it sits under the same
            // key. Resolving it shows that it was replaced.
            const auto resolved = platform::resolveBookmarkData(
                platform::UserDefaults::standard().data(Utility::bookmarkKey(urlOf(folder))));
            ASSERT_TRUE(resolved.has_value());
            EXPECT_FALSE(resolved->isStale);
        }
    }
}

TEST(UtilityTest, WithoutPanelOrWithoutAPresenterTheAnswerIsNo) {
    SandboxedAccess access;
    const QString folder = freshFolder(QStringLiteral("no-panel"));
    PanelUser user{&access, urlOf(folder)};
    Performed performed;
    // This user would say yes and grant access, so a refusal can only mean that the panel was not
    // shown. The second call passes no presenter at all and must end in the same answer.
    Utility::withFolderAccess(urlOf(folder), performed.perform(),
                              {.withoutPanel = true, .presentPanel = user.present()});
    Utility::withFolderAccess(urlOf(folder), performed.perform());
    EXPECT_EQ(performed.calls, (QList<bool>{false, false}));
    EXPECT_TRUE(user.shown.isEmpty());
}

TEST(UtilityTest, PanelAnsweringTwicePerformsOnce) {
    SandboxedAccess access;
    const QString folder = freshFolder(QStringLiteral("twice"));
    Performed performed;
    Utility::withFolderAccess(
        urlOf(folder), performed.perform(),
        {.presentPanel = [](const Utility::AccessPanel&, Utility::PanelCompletion done) {
            // The action must run for the first answer only; a second run could extract everything
            // twice.
            done(std::nullopt);
            done(std::nullopt);
        }});
    EXPECT_EQ(performed.calls, QList<bool>{false});
}

// The whole-archive road never asks: a stored bookmark, else one made on the spot.
TEST(UtilityTest, ExtractUsesABookmarkMadeOnTheSpotAndStoresNone) {
    const QString base = freshFolder(QStringLiteral("extract"));
    // Made before the access test is replaced, so writing and listing the archive are not subject
    // to it.
    Page page(smallArchive(base));
    const QString out = base + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    {
        // No grant is given, so only a bookmark made during the call can open the folder. It must
        // be neither stored nor still held afterwards.
        SandboxedAccess access;
        EXPECT_TRUE(Utility::extract(urlOf(out), page, {}, out));
        EXPECT_EQ(page.runs, QStringList{out});
        EXPECT_FALSE(hasStoredBookmark(out));
        EXPECT_EQ(platform::securityScopedAccessCount(out), 0);
    }
    EXPECT_EQ(treeOf(out), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(page.recorder.completions, std::vector<qint32>{0});
}

TEST(UtilityTest, ExtractRunsNothingWhereNoBookmarkServes) {
    const QString base = freshFolder(QStringLiteral("extract-refused"));
    Page page(smallArchive(base));
    const QString out = base + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    // Access is held yet the folder stays unusable: tested again, refused.
    Utility::setAccessTest([](const QString&) { return false; });
    // A bookmark can be made for this existing folder, but the test installed above refuses every
    // path, so holding access is not taken as proof that the folder is usable.
    EXPECT_FALSE(Utility::extract(urlOf(out), page, {}, out));
    // A stale stored bookmark is not replaced by one made on the spot.
    SandboxedAccess access;
    // The access test installed just above has replaced the one that refused everything, so the
    // stale bookmark is now the reason for the refusal.
    makeStale(out);
    EXPECT_FALSE(Utility::extract(urlOf(out), page, {}, out));
    // A missing folder has nothing to bookmark.
    EXPECT_FALSE(Utility::extract(urlOf(base + QStringLiteral("/missing")), page, {}, base + "/missing"));
    // None of the three refusals may have reached the page or the reader.
    EXPECT_TRUE(page.runs.isEmpty());
    EXPECT_TRUE(page.recorder.completions.empty());
}

TEST(UtilityTest, ExtractItemsFinishesAModalAnswerAndHandsALaterOneToThePage) {
    const QString base = freshFolder(QStringLiteral("items"));
    Page page(smallArchive(base));
    const QString out = base + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    SandboxedAccess access;

    // Without an answer this user cancels within the call, so the result is known at once and is
    // false.
    PanelUser cancelling{&access};
    EXPECT_FALSE(Utility::extractItems(urlOf(out), page, page.topEntries(), out,
                                       {.presentPanel = cancelling.present()}));
    EXPECT_FALSE(Utility::extractItems(urlOf(out), page, page.topEntries(), out, {.withoutPanel = true}));
    EXPECT_TRUE(page.recorder.completions.empty());

    PanelUser later{&access, urlOf(out)};
    later.answerLater = true;
    // True here means that the matter is in hand, not that files were extracted: the answer is
    // still outstanding and the page has run nothing.
    EXPECT_TRUE(
        Utility::extractItems(urlOf(out), page, page.topEntries(), out, {.presentPanel = later.present()}));
    EXPECT_TRUE(page.itemRuns.isEmpty());
    // The call has long returned, so the extraction goes through runItemExtraction on the page,
    // and the choice is remembered as a bookmark.
    later.pending(urlOf(out));
    EXPECT_EQ(page.itemRuns, QList<bool>{true});
    EXPECT_TRUE(hasStoredBookmark(out));

    // Now the stored bookmark serves (the grant is gone), and no panel is shown.
    access.granted.clear();
    PanelUser unused{&access};
    // This extracts into the same folder again, where a.txt already exists, which is why the tree
    // below also holds "a (1).txt".
    EXPECT_TRUE(
        Utility::extractItems(urlOf(out), page, page.topEntries(), out, {.presentPanel = unused.present()}));
    EXPECT_TRUE(unused.shown.isEmpty());

    // A modal answer is finished within the call.
    const QString other = base + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    PanelUser modal{&access, urlOf(other)};
    EXPECT_TRUE(Utility::extractItems(urlOf(other), page, page.topEntries(), other,
                                      {.presentPanel = modal.present()}));
    // Still the one run from the late answer: the bookmark and the modal answer were both served
    // inside the call, straight on the reader.
    EXPECT_EQ(page.itemRuns.size(), 1);

    // One completion each for the late answer, the stored bookmark and the modal answer; the
    // cancelled call and the one without a panel add none.
    EXPECT_EQ(page.recorder.completions, (std::vector<qint32>{0, 0, 0}));
    EXPECT_EQ(treeOf(out), (QStringList{QStringLiteral("a (1).txt"), QStringLiteral("a.txt")}));
    EXPECT_EQ(treeOf(other), QStringList{QStringLiteral("a.txt")});
}

TEST(UtilityTest, SaveBookmarkAndExtractNeedsAChoiceAndAUsableFolder) {
    const QString base = freshFolder(QStringLiteral("save-extract"));
    Page page(smallArchive(base));
    const QString out = base + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    SandboxedAccess access;
    // With no choice there is nothing to store or extract.
    EXPECT_FALSE(Utility::saveBookmarkAndExtract(std::nullopt, true, page, page.topEntries(), out));
    // The bookmark is stored before the folder is found unusable, so the call fails and still
    // leaves it behind.
    EXPECT_FALSE(Utility::saveBookmarkAndExtract(urlOf(out), true, page, page.topEntries(), out));
    EXPECT_TRUE(hasStoredBookmark(out));
    access.grant(out);
    // Once granted, the extraction runs, and passing false removes the bookmark that the failed
    // call had stored.
    EXPECT_TRUE(Utility::saveBookmarkAndExtract(urlOf(out), false, page, page.topEntries(), out));
    EXPECT_FALSE(hasStoredBookmark(out));
    // A single completion shows that neither failed call had started an extraction.
    EXPECT_EQ(page.recorder.completions, std::vector<qint32>{0});
}
