/*
 * Tests the compress page as a whole: sources joining and leaving the list, file access held for
 * them, the save panel and its questions, and the request that a run receives. Most tests use a
 * ScriptedPresenter, which records alerts and panels and gives prepared answers, and a
 * ScriptedCreation, which captures the request; one test goes through real file dialogs instead.
 * Small sets join the list within the call, but folder sizes and large sets come from a worker, so
 * tests wait and process events before they read them. Access to a source is tied to the life of
 * the page, not to its row, and several tests destroy the page to check that.
 */
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/CompressViewTestSupport.h"
#include "tests/window/CompressionPageTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

using namespace compresspage;
using platform::AlertResponse::FirstButton;
using platform::AlertResponse::SecondButton;

namespace {

// Every test starts with three files of 4 bytes and an empty Photos folder, so summaries can be
// worked out by hand: two files make 8 bytes. The presenter lives as long as the test and keeps
// its records and answers apart from those of other tests.
class CompressionPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            ASSERT_TRUE(testsupport::writeFile(path(name), "1234"));
        ASSERT_TRUE(QDir().mkpath(path("Photos")));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Adds no slash for Photos, just as a panel gives it; tests that expect the folder in the list
    // spell out the slash themselves.
    QUrl url(const QString& name) const { return fileUrl(path(name)); }
    QString summary(int count, qint64 bytes) const {
        return texts::fill(texts::itemCountAndSize, count, rdz::Int64Ext::format2ByteCountString(bytes));
    }
    void selectFormat(CompressionDetailViewController& page, const QString& extension) {
        page.compressView()->selectFormat(extension);
    }

    QTemporaryDir dir;
    platform::ScriptedPresenter presenter;
};

// Sources are compared after folders got their slash, so Photos and Photos/ count as one source
// whichever came first, and the list keeps the form with the slash. New sources go behind those
// already listed.
TEST_F(CompressionPage, AddSourcesSkipsWhatIsListedBeforeTheCall) {
    const QUrl photos = fileUrl(path("Photos"));            // as a panel gives it
    const QUrl photosSlash = fileUrl(path("Photos") + "/"); // as a drop gives it
    const struct {
        const char* name;
        QList<QUrl> listed;
        QList<QUrl> added;
        QList<QUrl> expected;
    } cases[] = {
        {"a listed file", {url("a.txt")}, {url("a.txt")}, {url("a.txt")}},
        {"a new and a listed file",
         {url("a.txt")},
         {url("b.txt"), url("a.txt")},
         {url("a.txt"), url("b.txt")}},
        {"a folder listed with its slash", {photosSlash}, {photos}, {photosSlash}},
        {"a folder listed without its slash", {photos}, {photosSlash}, {photosSlash}},
        {"nothing", {url("a.txt")}, {}, {url("a.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompressionDetailViewController page;
        page.addSources(c.listed);
        page.addSources(c.added);
        EXPECT_EQ(page.compressView()->filePaths(), c.expected);
        EXPECT_EQ(page.compressView()->tableView()->model()->rowCount(), c.expected.size());
    }

    // The panel shows the new list at once: summary, button and hint.
    CompressionDetailViewController page;
    // No events are processed between this call and the checks: for a small set of files the
    // summary, 2 items and 4 + 4 = 8 bytes, has to be right when addSources returns.
    page.addSources({url("a.txt"), url("b.txt")});
    EXPECT_EQ(page.compressView()->statusLabel()->text(), summary(2, 8));
    EXPECT_TRUE(page.compressView()->btnCompress()->isEnabled());
}

TEST_F(CompressionPage, SourceAccessLastsAsLongAsThePage) {
    // Counts the accesses open on a path at the moment, whoever holds them, so it can still be
    // asked after the page is gone.
    const auto uses = [&](const char* name) { return platform::securityScopedAccessCount(path(name)); };
    {
        CompressionDetailViewController page;
        page.addSources({url("a.txt"), url("gone.txt")});
        // A source whose access cannot start is listed all the same.
        EXPECT_EQ(page.compressView()->filePaths().size(), 2);
        // Only a.txt is here: gone.txt does not exist, so no access could start for it.
        EXPECT_EQ(page.securityScopedSourceURLs(), QList<QUrl>{url("a.txt")});
        // Removed and added again: the access the page holds is not started twice.
        page.removeSelected({0});
        page.addSources({url("a.txt")});
        EXPECT_EQ(uses("a.txt"), 1);
        EXPECT_EQ(page.securityScopedSourceURLs(), QList<QUrl>{url("a.txt")});
        // Row 1 is a.txt now, as it came back behind gone.txt. It is off the list when the page
        // ends, and the page must still give up its access for the count below to reach 0.
        page.removeSelected({1});
    }
    EXPECT_EQ(uses("a.txt"), 0);
}

TEST_F(CompressionPage, RemoveSelectedRemovesExactlyThoseRows) {
    auto page = shownPage();
    page->addSources({url("a.txt"), url("b.txt"), url("c.txt"), url("Photos")});
    // The rows left keep what was measured of them: none is examined again.
    ASSERT_TRUE(QFile::remove(path("c.txt")));
    // The rows come unsorted and with numbers outside 0 to 3. All of them refer to the list before
    // the call: rows 0 and 3 are a.txt and Photos, whichever is taken out first, while 9 and -1
    // are ignored.
    page->removeSelected({3, 0, 9, -1});
    EXPECT_EQ(page->compressView()->filePaths(), (QList<QUrl>{url("b.txt"), url("c.txt")}));
    // c.txt is gone from the disk, so the 8 bytes can only include its 4 if the earlier
    // measurement was kept.
    EXPECT_EQ(page->compressView()->statusLabel()->text(), summary(2, 8));

    // Through the table's own selection and the view's hidden remove button.
    page->compressView()->tableView()->selectRow(1);
    // Goes the whole way from the table's selection through the view to the page; row 1 of the two
    // rows left is c.txt.
    page->compressView()->remove_click();
    EXPECT_EQ(page->compressView()->filePaths(), QList<QUrl>{url("b.txt")});

    // Nothing selected still refreshes the summary line.
    page->compressView()->statusLabel()->setText("stale");
    page->removeSelected({});
    EXPECT_EQ(page->compressView()->statusLabel()->text(), summary(1, 4));
}

// A folder whose walk is still out when a row above it goes still gets its size.
TEST_F(CompressionPage, AFolderStillBeingMeasuredKeepsItsSizeAcrossARemoval) {
    ASSERT_TRUE(testsupport::writeFile(path("Photos/p.jpg"), "123456"));
    CompressionDetailViewController page;
    page.addSources({url("a.txt"), url("Photos"), url("b.txt")});
    // Guards the premise of the test: no events have been processed, so the walk's result has not
    // been taken in yet when the row above goes.
    ASSERT_TRUE(page.compressView()->listModel()->isMeasuring());
    // Photos moves from row 1 to row 0 here. A result that was stored by its old row number would
    // land on b.txt.
    page.removeSelected({0});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page.compressView()->listModel()->isMeasuring(); }, 10000));
    EXPECT_EQ(page.compressView()->filePaths(), (QList<QUrl>{fileUrl(path("Photos") + "/"), url("b.txt")}));
    // The 6 bytes of p.jpg and the 4 of b.txt make 10; a lost result would leave 4.
    EXPECT_EQ(page.compressView()->statusLabel()->text(), summary(2, 10));
}

// An extension that already fits is kept as typed, whatever its case, as with A.ZIP. Any other is
// replaced, and a two-part one goes as a whole: a.tar.gz becomes a.tar.xz and not a.tar.tar.xz. A
// name that is only a dot and a word, such as .zip, counts as a name and gets the extension added.
TEST_F(CompressionPage, DestinationTakesTheSelectedFormatsExtension) {
    const struct {
        const char* typed;
        const char* format;
        const char* expected;
    } cases[] = {
        {"a", "zip", "a.zip"},
        {"A.ZIP", "zip", "A.ZIP"},
        {"a.txt", "zip", "a.zip"},
        {"a.tar", "tar.gz", "a.tar.gz"},
        {"a.tar.gz", "tar.xz", "a.tar.xz"},
        {"a.tar.GZ", "tar.gz", "a.tar.GZ"},
        {"my.backup.7z", "7z", "my.backup.7z"},
        {".zip", "tar", ".zip.tar"},
        {"a.TAR.XZ", "zip", "a.zip"},
        {"a.tar.gz", "7z", "a.7z"},
    };
    CompressionDetailViewController page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        selectFormat(page, c.format);
        EXPECT_EQ(page.destinationURL(fileUrl("/out/" + QString::fromUtf8(c.typed))).toLocalFile(),
                  "/out/" + QString::fromUtf8(c.expected));
    }
}

TEST_F(CompressionPage, CompressWithAnEmptyListAlertsAndOpensNoPanel) {
    auto page = shownPage();
    page->compress();
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_EQ(presenter.alerts()[0].alert.messageText, "No files selected for compression");
    EXPECT_EQ(presenter.alerts()[0].alert.buttons, QStringList{"Ok"});
    EXPECT_FALSE(presenter.alerts()[0].modal);
    // The alert is a sheet on the page's own window, which is why a page without a window has
    // nowhere to show one.
    EXPECT_EQ(presenter.alerts()[0].window, page->view()->window());
    EXPECT_TRUE(presenter.panels().isEmpty());

    // A page whose view is in no window shows nothing at all.
    CompressionDetailViewController hidden;
    hidden.compress();
    // Still the one alert of the shown page; the second page added none.
    EXPECT_EQ(presenter.alerts().size(), 1);
}

TEST_F(CompressionPage, SavePanelProposesTheNameAndSuffixAndACancelChangesNothing) {
    ScriptedCreation creation;
    auto page = shownPage();
    page->setCreationFactory(creation.factory());
    page->addSources({url("a.txt")});
    selectFormat(*page, "tar.gz");
    const QString summaryBefore = page->compressView()->statusLabel()->text();

    page->compress(); // no scripted answer: the panel is cancelled
    ASSERT_EQ(presenter.panels().size(), 1);
    const platform::FilePanel& panel = presenter.panels()[0].panel;
    EXPECT_TRUE(presenter.panels()[0].modal);
    EXPECT_EQ(panel.kind, platform::FilePanel::Kind::Save);
    EXPECT_EQ(panel.message, "Select where to save the compressed file");
    // The proposed name joins the only source's name without .txt to the chosen format's
    // extension.
    EXPECT_EQ(panel.nameFieldStringValue, "a.tar.gz");
    EXPECT_EQ(panel.defaultSuffix, "tar.gz");
    EXPECT_FALSE(panel.isExtensionHidden);

    // Gives a run started by mistake the time to finish and deliver its result, so the checks
    // below do not pass merely because they came too early.
    platform::dispatch::waitForGlobalQueue(5000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(creation.request->has_value());
    EXPECT_FALSE(page->isCompressing());
    EXPECT_EQ(CompressionRuns::shared().count(), 0);
    EXPECT_EQ(page->compressView()->statusLabel()->text(), summaryBefore);
    EXPECT_TRUE(page->compressView()->btnCompress()->isEnabled());
}

// The dialog asks only about the name it returns. With TAR.GZ selected, backup.tar turns into
// backup.tar.gz afterwards, a file the dialog never asked about, so the page has to ask itself.
// The name backup.tar.gz stays as it is and must not lead to a second question.
TEST_F(CompressionPage, AChangedNameThatHitsAnExistingFileIsReplacedOnlyAfterAsking) {
    ASSERT_TRUE(testsupport::writeFile(path("backup.tar.gz"), "old"));
    const struct {
        const char* name;
        const char* chosen;
        int answer;
        bool asked;
        bool runs;
    } cases[] = {
        // The dialog already asked about the name it returns.
        {"the dialog's own name", "backup.tar.gz", FirstButton, false, true},
        {"changed and declined", "backup.tar", SecondButton, true, false},
        {"changed and confirmed", "backup.tar", FirstButton, true, true},
        // Nothing is there under the final name: nothing to ask.
        {"changed to a free name", "fresh.tar", SecondButton, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own presenter, so alerts recorded and answers left over in one case
        // cannot reach the next.
        platform::ScriptedPresenter script;
        ScriptedCreation creation;
        auto page = shownPage();
        page->setCreationFactory(creation.factory());
        page->addSources({url("a.txt")});
        selectFormat(*page, "tar.gz");
        // Both answers are queued before compress() is called, because the panel and the question
        // are modal and need their answers during that call.
        script.answerPanel({platform::ModalResponse::OK, {url(c.chosen)}});
        script.answerAlert(c.answer);
        page->compress();
        ASSERT_TRUE(runsEnded());
        // The question is modal, as the save panel before it; the result alert is a sheet.
        QList<platform::ScriptedPresenter::AlertRequest> questions;
        for (const auto& request : script.alerts())
            if (request.modal)
                questions.append(request);
        // An assertion and not an expectation, because the first question is read right after it.
        ASSERT_EQ(questions.size(), c.asked ? 1 : 0);
        if (c.asked) {
            const auto& question = questions[0];
            EXPECT_EQ(question.alert.messageText, QString::fromUtf8("“backup.tar.gz” already exists. "
                                                                    "Do you want to replace it?"));
            EXPECT_EQ(question.alert.buttons, (QStringList{"Replace", "Cancel"}));
        }
        // The request is filled only if a run was started, so it stays empty when the user
        // declined to replace the file.
        EXPECT_EQ(creation.request->has_value(), c.runs);
    }
}

// The view keeps a typed password and ticked boxes when the format hides them, so the page has to
// filter them when it builds the request. TAR formats get no password at all. In the case of 7Z
// names switched to ZIP, the AES tick that 7Z set by itself carries over and useAES is true, while
// the header tick remains but encryptFileNames is false.
TEST_F(CompressionPage, OptionsTheFormatHidesStayOutOfTheRequest) {
    const struct {
        const char* name;
        const char* typedUnder;
        bool aes;
        bool header;
        const char* runAs;
        std::optional<QString> password;
        bool useAES;
        bool encryptFileNames;
    } cases[] = {
        {"ZIP keeps its password and AES", "zip", true, false, "zip", "secret", true, false},
        {"switched to TAR", "zip", true, false, "tar", std::nullopt, false, false},
        {"7Z switched to TAR.XZ", "7z", false, true, "tar.xz", std::nullopt, false, false},
        {"7Z names switched to ZIP", "7z", false, true, "zip", "secret", true, false},
        {"7Z encrypts its names", "7z", false, true, "7z", "secret", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCreation creation;
        auto page = shownPage();
        page->setCreationFactory(creation.factory());
        page->addSources({url("a.txt")});
        CompressView& view = *page->compressView();
        // The format is chosen first, so the password and the ticks are entered under the rules of
        // the format they are typed for.
        selectFormat(*page, c.typedUnder);
        view.passwordField()->setText("secret");
        view.updateEncryptionOptions();
        if (c.aes)
            view.aesCheck()->setChecked(true);
        if (c.header)
            view.headerCheck()->setChecked(true);
        selectFormat(*page, c.runAs);
        // Starts the run directly with a destination, so no save panel and no scripted answer are
        // needed.
        page->startCompression(fileUrl(path("out")));
        ASSERT_TRUE(runsEnded());
        ASSERT_TRUE(creation.request->has_value());
        const CreateRequest& request = **creation.request;
        EXPECT_EQ(request.password, c.password);
        EXPECT_EQ(request.useAES, c.useAES);
        EXPECT_EQ(request.encryptFileNames, c.encryptFileNames);
        EXPECT_EQ(request.sources, QList<QUrl>{url("a.txt")});
        EXPECT_EQ(request.level, CompressionLevel::normal);
    }
}

// "+" offers Add Files, a chooser for several files, and Add Folder, a chooser for folders;
// each is a sheet on the page's window and what is picked joins the list.
TEST_F(CompressionPage, AddFilesAndAddFolderEachOpenOnePanel) {
    auto page = shownPage();
    // Queued before the menu is used, since the panel takes its answer when it is asked for.
    presenter.answerPanel({platform::ModalResponse::OK, {url("a.txt"), url("b.txt")}});
    ASSERT_TRUE(chooseFromAddMenu(*page->compressView(), texts::addFiles));
    presenter.answerPanel({platform::ModalResponse::OK, {url("Photos")}});
    ASSERT_TRUE(chooseFromAddMenu(*page->compressView(), texts::addFolder));
    ASSERT_EQ(presenter.panels().size(), 2);
    const platform::FilePanel& files = presenter.panels()[0].panel;
    EXPECT_TRUE(files.canChooseFiles && files.allowsMultipleSelection && !files.canChooseDirectories);
    const platform::FilePanel& folder = presenter.panels()[1].panel;
    EXPECT_TRUE(folder.canChooseDirectories && !folder.canChooseFiles);
    EXPECT_FALSE(presenter.panels()[0].modal);
    EXPECT_EQ(presenter.panels()[0].window, page->view()->window());

    // Three sources are expected: the two files from the first panel and the folder from the
    // second, which gained its slash although the panel gave it without one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->compressView()->filePaths().size() == 3; }));
    EXPECT_EQ(page->compressView()->filePaths(),
              (QList<QUrl>{url("a.txt"), url("b.txt"), fileUrl(path("Photos") + "/")}));

    // A cancelled panel adds nothing.
    page->showOpenPanel(false);
    // No answer was queued this time, so the panel stays open until it is finished here. The reply
    // names c.txt on purpose, to show that the URLs of a cancelled panel are ignored.
    ASSERT_TRUE(presenter.finishPanel({platform::ModalResponse::Cancel, {url("c.txt")}}));
    EXPECT_EQ(page->compressView()->filePaths().size(), 3);
}

// Through the desktop's own choosers, as a user adds: "+", Add Files, a file picked; "+",
// Add Folder, a folder picked. Each item's chooser is of its kind, and both sources join.
TEST(CompressionPageChoosers, PlusAddsAFileAndAFolderThroughTheChoosers) {
    // A plain test without the fixture: no scripted presenter exists here, so the page opens real
    // dialogs.
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("notes.txt"), "1234"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("Photos/beach.jpg"), "jpeg"));
    auto page = shownPage();
    const struct {
        const texts::LocalizedText& item;
        QString pick;
        QFileDialog::FileMode mode;
    } steps[] = {
        {texts::addFiles, dir.filePath("notes.txt"), QFileDialog::ExistingFiles},
        {texts::addFolder, dir.filePath("Photos"), QFileDialog::Directory},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item.english());
        ASSERT_TRUE(chooseFromAddMenu(*page->compressView(), step.item));
        const QList<QWidget*> sheets = platform::attachedSheets(page->view()->window());
        // Exactly one sheet may be attached, which also shows that the chooser of the step before
        // is gone.
        ASSERT_EQ(sheets.size(), 1);
        auto* chooser = qobject_cast<QFileDialog*>(sheets[0]);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->fileMode(), step.mode);
        // The dialog is moved to the folder that holds the item before the item is selected, so
        // that the selection names something in view.
        chooser->setDirectory(dir.path());
        chooser->selectFile(step.pick);
        // QFileDialog declares accept() as protected, while it is public in QDialog. The call goes
        // through the base class but is virtual, so the file dialog's own version still runs and
        // checks the selection.
        static_cast<QDialog*>(chooser)->accept();
        // The next step opens its own sheet and expects to find just that one, so this one has to
        // be detached first.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return platform::attachedSheets(page->view()->window()).isEmpty(); }));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->compressView()->filePaths().size() == 2; }));
    EXPECT_EQ(page->compressView()->filePaths(),
              (QList<QUrl>{fileUrl(dir.filePath("notes.txt")), fileUrl(dir.filePath("Photos") + "/")}));
}

// A large set is examined off the interface thread and joins in batches, each appended in
// the set's own order; a set added meanwhile joins after it. Compress waits for the whole.
TEST_F(CompressionPage, ALargeSetJoinsInBatchesInOrderAndWhatComesMeanwhileJoinsAfterIt) {
    auto page = shownPage();
    page->addSources({url("b.txt")});
    QList<QUrl> large, expected{url("b.txt")};
    for (int i = 0; i < 3000; ++i) {
        const QUrl missing = url(QStringLiteral("missing-%1.bin").arg(i));
        large.append(missing);
        expected.append(missing);
        // This puts a.txt and Photos right behind missing-10. With b.txt at row 0 and missing-0 to
        // missing-10 at rows 1 to 11, they land at rows 12 and 13, where the cells are read later.
        // The b.txt and the second a.txt here must leave no row.
        if (i == 10) { // a file, a folder without its slash, one listed already, one given twice
            large.append({url("a.txt"), url("Photos"), url("b.txt"), url("a.txt")});
            expected.append({url("a.txt"), fileUrl(path("Photos") + "/")});
        }
    }
    auto* model = page->compressView()->listModel();
    QList<int> firstRows;
    // Notes the first row of every insertion, which is enough to tell how many batches came and
    // whether each went to the end.
    QObject::connect(model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { firstRows.append(first); });
    page->addSources(large);
    // Added while the large set is still out. One file alone would be quick to examine, but it has
    // to wait its turn or it would overtake the set.
    page->addSources({url("c.txt")});
    EXPECT_TRUE(page->isAddingSources());
    EXPECT_EQ(page->sources(), QList<QUrl>{url("b.txt")}) << "nothing examined on this thread";
    // The button is off although b.txt is listed: a run started now would miss the rest of the
    // set.
    EXPECT_FALSE(page->compressView()->btnCompress()->isEnabled());

    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->isAddingSources(); }, 20000));
    expected.append(url("c.txt"));
    EXPECT_EQ(page->sources(), expected);
    // After b.txt: the set in two batches at least (at most 2048 rows a turn), then c.txt.
    EXPECT_GE(firstRows.size(), 3);
    EXPECT_TRUE(std::is_sorted(firstRows.cbegin(), firstRows.cend())) << "each batch appended";
    // Row 0 is b.txt, so the first batch starts at row 1; the last insertion is c.txt alone, in
    // the last row.
    EXPECT_EQ(firstRows.value(0), 1);
    EXPECT_EQ(firstRows.value(firstRows.size() - 1), int(expected.size()) - 1);
    ASSERT_TRUE(waitForSizes(*page->compressView()));
    const QAbstractItemModel* table = page->compressView()->tableView()->model();
    const auto cell = [&](int row, int column) { return table->index(row, column).data().toString(); };
    EXPECT_EQ(cell(1, CompressFileListModel::sizeColumn), "--");
    EXPECT_EQ(cell(12, CompressFileListModel::nameColumn), "a.txt");
    EXPECT_EQ(cell(12, CompressFileListModel::sizeColumn), rdz::Int64Ext::format2ByteCountString(4));
    EXPECT_EQ(cell(13, CompressFileListModel::typeColumn), texts::folder.text());
    // Only a.txt, b.txt and c.txt have bytes, 3 times 4 = 12; the missing files and the empty
    // folder count as items but add no size.
    EXPECT_EQ(page->compressView()->statusLabel()->text(), summary(int(expected.size()), 12));
    EXPECT_TRUE(page->compressView()->btnCompress()->isEnabled());
    // The 3000 missing files are listed but have no access to hold, so just the four sources that
    // exist appear, in the order of the list.
    EXPECT_EQ(page->securityScopedSourceURLs(),
              (QList<QUrl>{url("b.txt"), url("a.txt"), fileUrl(path("Photos") + "/"), url("c.txt")}));
    EXPECT_EQ(platform::securityScopedAccessCount(path("a.txt")), 1) << "started once for the page";
}

// A list cleared while a large set joins takes none of the rest; a page that goes while
// its set is examined leaves nothing behind: no access held, nothing called on it.
TEST_F(CompressionPage, ALargeSetStillJoiningIsLetGoWhenTheListIsClearedOrThePageGoes) {
    // The two existing files stand at the ends of the set, so the counts below cover a source
    // examined early and one examined last.
    QList<QUrl> large{url("a.txt")};
    for (int i = 0; i < 20000; ++i)
        large.append(url(QStringLiteral("missing-%1.bin").arg(i)));
    large.append(url("b.txt"));
    {
        auto page = shownPage();
        page->addSources(large);
        // Sleeping processes no events, so whatever the worker hands over meanwhile stays waiting.
        QThread::msleep(300); // the worker has handed over much of the set, none of it taken
        page->compressView()->clearItems_click();
        EXPECT_FALSE(page->isAddingSources());
        // Added after the clear, to show that the page still takes new sources and that nothing of
        // the old set comes in with them.
        page->addSources({url("c.txt")});
        // The worker has to finish and its late results have to be delivered before the checks,
        // otherwise a leftover batch could arrive unnoticed after them.
        ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(page->sources(), QList<QUrl>{url("c.txt")});
        // The page is still alive here, so the count of 0 means that the dropped part of the set
        // gave up its access without waiting for the page to end.
        EXPECT_EQ(platform::securityScopedAccessCount(path("a.txt")), 0);
        EXPECT_EQ(platform::securityScopedAccessCount(path("b.txt")), 0);
    }
    // Gone at once, with some batches in, and with examined sources waiting to be taken.
    for (const auto& [settleMs, sleepMs] : {std::pair{0, 0}, {5, 0}, {0, 300}}) {
        // The sum names the case, as 0, 5 and 300 are all different.
        SCOPED_TRACE(settleMs + sleepMs);
        auto page = shownPage();
        page->addSources(large);
        // With 0 ms the deadline has expired from the start and no event is processed; with 5 ms
        // some batches can reach the list before the page goes.
        for (QDeadlineTimer settled(settleMs); !settled.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(sleepMs);
        // Destroys the page while its set may still be under examination; the worker's remaining
        // results then have no page to go to.
        page.reset();
        ASSERT_TRUE(platform::dispatch::waitForGlobalQueue(20000));
        // Delivers whatever was still queued for the page, so a call on the destroyed object would
        // happen here, inside the test.
        QCoreApplication::processEvents();
        EXPECT_EQ(platform::securityScopedAccessCount(path("a.txt")), 0);
        EXPECT_EQ(platform::securityScopedAccessCount(path("b.txt")), 0);
    }
}

} // namespace
