/*
 * Runs a compress page through whole archive creations and checks what the user is left with:
 * status text, progress bar, buttons, alerts, revealed files and temporary folders. Some tests let
 * the real service write archives, while others put in a creation that waits on a gate, so that
 * the page can be examined or destroyed in the middle of a run. Each run goes from
 * startCompression to a worker and back to the page, and runsEnded is the point after which
 * results may be checked. The workspace is swapped per test for a recording one and put back
 * afterwards.
 */
#include "Kelvra/engine/ArchiveService.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Workspace.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/CompressionPageTestSupport.h"

#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <gtest/gtest.h>

using namespace compresspage;

namespace {

QList<QPushButton*> fiveButtons(CompressView& view) {
    return {view.btnAddFile(), view.btnAddFolder(), view.btnRemove(), view.btnClearItems(),
            view.btnCompress()};
}

// True when every one of the five buttons is in the asked state. Passing false therefore means
// "all off", not "not all on": with one button on and four off, both calls return false.
bool allEnabled(CompressView& view, bool enabled) {
    for (QPushButton* button : fiveButtons(view))
        if (button->isEnabled() != enabled)
            return false;
    return true;
}

// A creation by a service built from the given engines.
CompressionDetailViewController::CreationFactory serviceFactory(std::function<ArchiveService()> make) {
    // The engines are built when the factory is called, not when it is set. The returned creation
    // shares ownership of the service, so the service lives as long as any copy of that creation.
    return [make] {
        auto service = std::make_shared<ArchiveService>(make());
        return CompressionDetailViewController::Creation(
            [service](const CreateRequest& request, const CreationReporter& reporter) {
                service->create(request, reporter);
            });
    };
}

// Gives each test a shown page that already lists two sources, the folder Docs (one file of 6
// bytes) and b.txt (6 bytes), plus an empty folder "out" for destinations. Later item counts and
// sizes build on these numbers.
class CompressionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(testsupport::writeFile(path("Docs/a.txt"), "alpha\n"));
        ASSERT_TRUE(testsupport::writeFile(path("b.txt"), "bravo\n"));
        ASSERT_TRUE(QDir().mkpath(path("out")));
        // Installed before the page exists, so reveals are recorded instead of opening a real file
        // manager.
        previousWorkspace = platform::setWorkspace(&workspace);
        page = shownPage();
        page->addSources({url("Docs"), url("b.txt")});
    }
    void TearDown() override { platform::setWorkspace(previousWorkspace); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return fileUrl(path(name)); }
    CompressView& view() { return *page->compressView(); }
    QString status() { return view().statusLabel()->text(); }

    // Temporary creation folders: in the cache when it shares the destination's file
    // system, else hidden next to the destination.
    QStringList leftovers() const {
        // Everything in the cache folder counts as a leftover, whoever made it; a folder that
        // doesn't exist gives an empty list. In "out" only names starting with a dot count, so
        // finished archives there are ignored.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QStringList found = QDir(cache + "/kelvra/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& name :
             QDir(path("out")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name.startsWith('.'))
                found.append(name);
        return found;
    }

    // Members are destroyed in reverse order: the page goes first, while the workspace, the
    // presenter and the directory it worked with still exist.
    QTemporaryDir dir;
    platform::ScriptedPresenter presenter;
    platform::RecordingWorkspace workspace;
    platform::Workspace* previousWorkspace = nullptr;
    std::unique_ptr<CompressionDetailViewController> page;
};

TEST_F(CompressionRun, RealArchivesEndInTheSuccessAlert) {
    const struct {
        const char* format;
        const char* name;
        QByteArray magic;
    } cases[] = {{"tar.gz", "x.tar.gz", "\x1f\x8b"}, {"zip", "x.zip", "PK\x03\x04"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh presenter for each case collects that case's alerts, so the count of one below
        // doesn't include the alert of the case before.
        platform::ScriptedPresenter script;
        view().selectFormat(c.format);
        const QUrl destination = url(QString("out/") + c.name);
        // "old" has neither format's leading bytes, so the magic check below passes only if the
        // run overwrote the file.
        ASSERT_TRUE(testsupport::writeFile(destination.toLocalFile(), "old")); // replaced
        page->startCompression(destination);
        ASSERT_TRUE(runsEnded());

        EXPECT_TRUE(testsupport::readFile(destination.toLocalFile()).startsWith(c.magic));
        EXPECT_EQ(status(), QString("Compression completed successfully: ") + c.name);
        EXPECT_FALSE(view().progressIndicator()->isVisible());
        EXPECT_DOUBLE_EQ(view().progressIndicator()->doubleValue(), 1.0);
        EXPECT_TRUE(allEnabled(view(), true));
        EXPECT_EQ(view().filePaths().size(), 2);

        // The run has already ended here while its alert is still open: the run count doesn't wait
        // for the user to dismiss it.
        ASSERT_EQ(script.alerts().size(), 1);
        const auto& alert = script.alerts()[0];
        EXPECT_EQ(alert.alert.messageText, "Compression completed successfully");
        EXPECT_EQ(alert.alert.informativeText, destination.toLocalFile());
        EXPECT_EQ(alert.alert.buttons, QStringList{"Ok"});
        EXPECT_EQ(alert.window, page->view()->window());
        // The archive is shown in the file manager once the alert is dismissed.
        EXPECT_TRUE(workspace.revealed.isEmpty());
        ASSERT_TRUE(script.finishAlert({platform::AlertResponse::FirstButton, false}));
        EXPECT_EQ(workspace.revealed, QList<QList<QUrl>>{{destination}});
        // Emptied so that the next case can again check that nothing is revealed before its own
        // alert is dismissed.
        workspace.revealed.clear();
        // The destination's access ended with the run.
        EXPECT_EQ(platform::securityScopedAccessCount(destination.toLocalFile()), 0);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

TEST_F(CompressionRun, FailuresShowTheirOwnAlertAndPutTheSummaryBack) {
    // A plain file with an application's name, 12 bytes long; the summary expected below uses that
    // size.
    ASSERT_TRUE(testsupport::writeFile(path("Tool.app"), "not a bundle"));
    const struct {
        const char* name;
        const char* format;
        QList<QUrl> sources;
        std::function<ArchiveService()> service;
        QString message;
        QString informative;
    } cases[] = {
        {"missing 7zz",
         "7z",
         {url("b.txt")},
         [this] {
             // The folder "none" is not created, so the 7zz path leads nowhere and the run fails
             // with the missing engine's message.
             return ArchiveService(SevenZipEngine({path("none/7zz")}), LibarchiveEngine(), ZipEngine());
         },
         "Compression failed",
         "Required engine not found: 7zz"},
        {"unreadable application",
         "zip",
         {url("Tool.app")},
         [] { return ArchiveService(); },
         "Unable to compress this application",
         "The current user does not have permission to read all contents of this application.\n\n"
         "Failed path: " +
             path("Tool.app") +
             "\n\nCheck the application's permissions in the file manager, or ask its owner or administrator "
             "to grant read access, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedPresenter script;
        // Drops the fixture's two sources, or the previous case's one, so the summary counts
        // exactly one item.
        view().reset();
        page->addSources(c.sources);
        view().selectFormat(c.format);
        page->setCreationFactory(serviceFactory(c.service));
        page->startCompression(url("out/x"));
        ASSERT_TRUE(runsEnded());

        ASSERT_EQ(script.alerts().size(), 1);
        EXPECT_EQ(script.alerts()[0].alert.messageText, c.message);
        EXPECT_EQ(script.alerts()[0].alert.informativeText, c.informative);
        EXPECT_EQ(script.alerts()[0].alert.buttons, QStringList{"Ok"});
        // After a failure the status returns to the list's summary instead of keeping a run text:
        // 1 item with 6 bytes for b.txt or 12 for Tool.app.
        EXPECT_EQ(status(), texts::fill(texts::itemCountAndSize, 1,
                                        rdz::Int64Ext::format2ByteCountString(
                                            c.sources == QList<QUrl>{url("b.txt")} ? 6 : 12)));
        EXPECT_FALSE(view().progressIndicator()->isVisible());
        EXPECT_TRUE(allEnabled(view(), true));
        EXPECT_FALSE(QFile::exists(path("out/x")));
    }
}

TEST_F(CompressionRun, ButtonsStayOffDuringARunAlsoAfterADrop) {
    ScriptedCreation creation;
    creation.hold = true;
    page->setCreationFactory(creation.factory());
    view().progressIndicator()->setDoubleValue(1.0); // as the last run's success left it
    // What the application's quit rules watch: the count drops only once the end is shown.
    QList<std::pair<int, bool>> counts;
    // Samples the page's state inside the signal itself, which shows the order of the two changes
    // and not just their final values.
    QObject::connect(&CompressionRuns::shared(), &CompressionRuns::countChanged, page.get(), [&](int count) {
        counts.append({count, page->isCompressing()});
    });
    page->startCompression(url("out/x.zip"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return creation.gate->arrived() && !view().btnCompress()->isEnabled(); }));
    EXPECT_TRUE(page->isCompressing());
    EXPECT_EQ(CompressionRuns::shared().count(), 1);
    EXPECT_TRUE(allEnabled(view(), false));
    EXPECT_TRUE(view().progressIndicator()->isVisible());
    EXPECT_TRUE(view().progressIndicator()->isIndeterminate()) << "busy until a fraction comes, never full";
    EXPECT_EQ(status(), "Compressing...");

    // A drop meanwhile lists the file, but the list's reload must not re-enable Compress.
    QMimeData dropped;
    dropped.setUrls({url("out")});
    ASSERT_TRUE(view().acceptDrop(&dropped));
    EXPECT_EQ(view().filePaths().size(), 3);
    EXPECT_TRUE(allEnabled(view(), false));

    // Reports: a fraction moves the bar, none leaves it.
    page->updateProgress(0.25, "Writing ZIP (1/4)");
    // The new text marks the report as applied, so the bar is read only after this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return status() == "Writing ZIP (1/4)"; }));
    EXPECT_FALSE(view().progressIndicator()->isIndeterminate());
    EXPECT_DOUBLE_EQ(view().progressIndicator()->doubleValue(), 0.25);
    page->updateProgress(std::nullopt, "Preparing ZIP...");
    ASSERT_TRUE(testsupport::waitUntil([&] { return status() == "Preparing ZIP..."; }));
    EXPECT_DOUBLE_EQ(view().progressIndicator()->doubleValue(), 0.25);

    creation.gate->open();
    ASSERT_TRUE(runsEnded());
    // The pair {0, false} shows that the page had already left its compressing state when the
    // count fell; the reverse order would have recorded {0, true}.
    EXPECT_EQ(counts, (QList<std::pair<int, bool>>{{1, true}, {0, false}}));
    EXPECT_FALSE(page->isCompressing());
    EXPECT_TRUE(allEnabled(view(), true));
    // The run took the list as it was when it started.
    ASSERT_TRUE(creation.request->has_value());
    // The list shows three items by now, but the request holds only Docs and b.txt, because "out"
    // was dropped after the start.
    EXPECT_EQ((*creation.request)->sources.size(), 2);
}

// The summary is written when a folder's size walk ends, which may be in the middle of a
// run or after it: the run's own text stays until the user changes the list.
TEST_F(CompressionRun, SizeWalksEndingDuringOrAfterARunLeaveItsStatus) {
    ScriptedCreation creation;
    creation.hold = true;
    page->setCreationFactory(creation.factory());
    page->startCompression(url("out/x.zip"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return creation.gate->arrived() && status() == "Compressing..."; }));

    QAbstractItemModel* list = view().tableView()->model();
    // The size cell stays empty until the folder has been measured, so its text tells that the
    // walk is over.
    const auto sizeShown = [list](int row) {
        return !list->index(row, CompressFileListModel::sizeColumn).data().toString().isEmpty();
    };
    // Adds a folder holding 3000 bytes and returns only once its size is shown. Without that wait,
    // the status checks that follow could pass simply because the walk had not ended yet.
    const auto dropFolder = [&](const QString& name) {
        EXPECT_TRUE(testsupport::writeFile(path(name + "/f.bin"), QByteArray(3000, 'x')));
        QMimeData dropped;
        dropped.setUrls({url(name)});
        EXPECT_TRUE(view().acceptDrop(&dropped));
        // A dropped item is appended, so the last row is the new folder: row 2 for "During", row 3
        // for "Later".
        const int row = int(view().filePaths().size()) - 1;
        EXPECT_TRUE(testsupport::waitUntil([&] { return sizeShown(row); }));
    };
    dropFolder("During");
    EXPECT_EQ(status(), "Compressing...");
    page->updateProgress(0.5, "Writing ZIP (2/4)");
    ASSERT_TRUE(testsupport::waitUntil([&] { return status() == "Writing ZIP (2/4)"; }));
    dropFolder("Later");
    EXPECT_EQ(status(), "Writing ZIP (2/4)");

    creation.gate->open();
    ASSERT_TRUE(runsEnded());
    const QString success = "Compression completed successfully: x.zip";
    EXPECT_EQ(status(), success);
    // Emitted by hand, since both real walks ended before the run did.
    emit static_cast<CompressFileListModel*>(list)->sizesMeasured(); // a walk that ends late
    EXPECT_EQ(status(), success);

    page->removeSelected({0});
    // Removing row 0 takes away the 6 bytes of Docs. What remains is b.txt with 6 bytes and two
    // folders of 3000 each: 3 items, 6006 bytes.
    const QString summary = texts::fill(texts::itemCountAndSize, 3, rdz::Int64Ext::format2ByteCountString(6000 + 6));
    EXPECT_TRUE(testsupport::waitUntil([&] { return status() == summary; })) << status().toStdString();
}

// Covers two ways of closing during a run: the page object is destroyed, or it survives while its
// window is deleted. In both, the archive must still be finished, the temporary folder removed and
// no alert shown.
TEST_F(CompressionRun, AClosedPageLeavesNoTemporaryFolderAndHearsNothing) {
    for (bool pageGoes : {true, false}) {
        SCOPED_TRACE(pageGoes ? "page released" : "only its window closed");
        auto gate = std::make_shared<Gate>();
        page = shownPage();
        page->addSources({url("Docs")});
        page->setCreationFactory([gate] {
            auto service = std::make_shared<ArchiveService>();
            return CompressionDetailViewController::Creation(
                [service, gate](const CreateRequest& request, const CreationReporter& reporter) {
                    // Held at the engine's first report: the temporary folder exists by then.
                    bool held = false;
                    // The callback borrows held, gate and reporter by reference, so it is valid
                    // only while this create call is running. The first report blocks until the
                    // test opens the gate; pass then returns true and later reports go straight
                    // through.
                    service->create(request, [&](std::optional<double> fraction, const QString& message) {
                        if (!held)
                            held = gate->pass();
                        reporter(fraction, message);
                    });
                });
        });
        view().selectFormat("tar.gz");
        page->startCompression(url("out/x.tar.gz"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return gate->arrived(); }));
        // Proves that a temporary folder exists at this point; otherwise the empty check after the
        // run would prove nothing.
        EXPECT_FALSE(leftovers().isEmpty());

        if (pageGoes)
            page.reset();
        else
            delete page->view()->window();
        // Opened only after the page or window is gone, so the rest of the run, including its end,
        // takes place without it.
        gate->open();
        ASSERT_TRUE(runsEnded());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        EXPECT_TRUE(QFile::exists(path("out/x.tar.gz"))); // the run itself went on
        // Delivers events still queued from the run, so a late alert would turn up before the
        // check below.
        QCoreApplication::processEvents();
        EXPECT_TRUE(presenter.alerts().isEmpty());
        if (page) {
            EXPECT_FALSE(page->isCompressing());
        }
        // Removed so that the second round's existence check can't be satisfied by the first
        // round's archive.
        QFile::remove(path("out/x.tar.gz"));
    }
}

} // namespace
