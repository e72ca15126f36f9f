// Preview of single entries: the copy in the cache folder, the preview panel, the default
// application, and the failures.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/PreviewProgressWindowController.h"
#include "Platform/Ui/PreviewPanel.h"
#include "tests/window/BrowseFlowsTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <sys/stat.h>

using platform::PreviewPanel;

namespace {

// Encoded in memory as a real PNG, because the panel has to recognise the entry as an image.
QByteArray pngBytes() {
    QImage image(QSize(32, 24), QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The values run 11, 48, 85 and so on. As 37 is odd, 512 steps give each byte value exactly twice,
// zero included, so the content is the same on each run and does not read as text.
QByteArray opaqueBytes() {
    QByteArray bytes;
    for (int i = 0; i < 512; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    return bytes;
}

// Takes a real executable from the system. If it cannot be opened, the check fails and the result
// is empty, but the calling test goes on.
QByteArray programBytes() {
    QFile program("/bin/true");
    EXPECT_TRUE(program.open(QIODevice::ReadOnly));
    return program.readAll();
}

// The preview panel is one object shared by all tests in the process, so it is hidden before and
// after each of them. The stage is declared before the window and therefore outlives it, keeping
// the scripted workspace and presenter in place while the page goes.
class BrowsePreview : public ::testing::Test {
protected:
    void SetUp() override {
        panel()->hide();
        // Detaches the panel from a page of an earlier test, so a data source found later was set
        // by the page under test.
        panel()->setDataSource(nullptr, nullptr);
    }
    void TearDown() override { panel()->hide(); }

    static PreviewPanel* panel() { return PreviewPanel::sharedPreviewPanel(); }

    // Writes the archive into a fresh folder and shows it only if writing succeeded; false means
    // that either step failed.
    bool show(const QList<flowstest::Member>& members, flowstest::ZipOptions options = {}) {
        archive = browsertest::freshFolder("preview") + "/preview.zip";
        return flowstest::writeZip(archive, members, options) && window.show(archive);
    }
    ZPArchiveItemPtr entry(const QString& name) { return page().outlineModel()->itemAt(window.rowOf(name)); }
    OrdaneDetailViewController& page() { return window.page(); }
    // Calls the menu item's handler directly, without opening the menu. The first preview of an
    // entry is still extracting when this returns, so callers wait for the panel.
    void previewFromMenu(const QString& name) {
        window.select({name});
        page().preview_clickWithSender();
    }
    // And for the run to wind down, so the next preview can start one.
    bool waitForPanelShowing(const QString& name) {
        return flowstest::waitUntilIdle(page()) &&
               testsupport::waitUntil(
                   [&] {
                       // Looked up again on each poll, since the copy's URL is set only during the
                       // run. Comparing URLs keeps a panel that still shows an earlier entry from
                       // counting, and the empty check keeps two unset URLs from matching.
                       const ZPArchiveItemPtr item = entry(name);
                       return panel()->isVisible() && item && !item->tempFileURL().isEmpty() &&
                              panel()->currentURL() == item->tempFileURL();
                   },
                   browsertest::waitMs);
    }
    // Null while there is no preview sheet. Tests pass it on as a callable, because the prompt may
    // not exist yet when they begin to wait for it.
    AskForPasswordWindowController* prompt() {
        PreviewProgressWindowController* sheet = page().previewProgressWindowController();
        return sheet ? sheet->askForPasswordWindowController() : nullptr;
    }

    flowstest::Stage stage;
    browsertest::PageWindow window;
    QString archive;
};

TEST_F(BrowsePreview, eachEntryShowsInThePanelsViewForItsKindFromAPrivateCopy) {
    ASSERT_TRUE(show({{"notes.txt", "a line of text\n", 0755},
                      {"photo.png", pngBytes(), 0755},
                      {"blob.bin", opaqueBytes(), 0755}}));
    const struct {
        const char* name;
        PreviewPanel::Content content;
    } cases[] = {{"notes.txt", PreviewPanel::Content::text},
                 {"photo.png", PreviewPanel::Content::image},
                 {"blob.bin", PreviewPanel::Content::details}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        previewFromMenu(c.name);
        ASSERT_TRUE(waitForPanelShowing(c.name));
        EXPECT_EQ(panel()->content(), c.content);
        EXPECT_EQ(panel()->dataSource(), &page());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(entry(c.name)->tempFileURL().toLocalFile()).constData(), &info),
                  0);
        // The mask covers the set-id and sticky bits as well as the permissions. The entries are
        // stored as 0755, so exactly 0600 shows that the copy does not take over the archive's
        // mode.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_TRUE(stage.workspace.opened.isEmpty());
}

TEST_F(BrowsePreview, aSecondPreviewShowsTheSameCopyWithoutASheet) {
    ASSERT_TRUE(show({{"notes.txt", "text\n"}}));
    previewFromMenu("notes.txt");
    ASSERT_TRUE(waitForPanelShowing("notes.txt"));
    // A QPointer turns null if the sheet is deleted, so the comparison below never uses a stale
    // address.
    QPointer<PreviewProgressWindowController> first = page().previewProgressWindowController();
    const QUrl copy = entry("notes.txt")->tempFileURL();
    panel()->hide();

    previewFromMenu("notes.txt");
    // Checked without waiting: the copy exists, so the panel must be up by the time the handler
    // returns, with no new sheet and no run.
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->currentURL(), copy);
    EXPECT_EQ(page().previewProgressWindowController(), first.data());
    EXPECT_FALSE(page().isReaderRunning());
}

TEST_F(BrowsePreview, aDoubleClickOpensTheCopyWithItsApplicationUnlessItCouldRunCode) {
    ASSERT_TRUE(show({{"notes.txt", "text\n"},
                      {"tool", programBytes(), 0755},
                      {"install.sh", "echo installed\n", 0755},
                      {"start.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n"}}));
    window.doubleClick("notes.txt");
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !stage.workspace.opened.isEmpty(); }, browsertest::waitMs));
    ASSERT_TRUE(flowstest::waitUntilIdle(page()));
    EXPECT_EQ(stage.workspace.opened, QList<QUrl>{entry("notes.txt")->tempFileURL()});
    // The flag belongs to one double click. Left set, it could send a later "Preview" to the
    // application instead of the panel.
    EXPECT_FALSE(page().isDoubleClick);
    EXPECT_FALSE(panel()->isVisible());

    // The copy exists now: a second double click opens it at once.
    window.doubleClick("notes.txt");
    EXPECT_EQ(stage.workspace.opened.size(), 2);

    // A compiled program, a shell script and a desktop entry. The last is given no executable mode
    // here, unlike the other two, and must be held back all the same.
    for (const char* name : {"tool", "install.sh", "start.desktop"}) {
        SCOPED_TRACE(name);
        panel()->hide();
        window.doubleClick(name);
        ASSERT_TRUE(waitForPanelShowing(name));
        EXPECT_FALSE(page().isDoubleClick);
        // Shown where it is again: the copy exists, so no extraction and no opening.
        panel()->hide();
        window.doubleClick(name);
        EXPECT_TRUE(panel()->isVisible());
    }
    // Both openings came from "notes.txt"; the six double clicks on the other entries added none.
    EXPECT_EQ(stage.workspace.opened.size(), 2);
}

TEST_F(BrowsePreview, aFailedPreviewSaysSoForgetsThePasswordAndTheNextOneShowsThePanel) {
    ASSERT_TRUE(show({{"secret.txt", "hidden words\n"}}, {"right", false}));
    // A refused prompt and a wrong password must both end in this text.
    const QString passwordMessage = extractionErrorMessage(15);

    // Refused at the prompt, from a double click.
    window.doubleClick("secret.txt");
    // The null string stands for refusing the prompt, not for typing an empty password.
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, QString()));
    ASSERT_TRUE(stage.waitForAlerts(1));
    EXPECT_EQ(stage.lastAlert(), texts::previewFailed.text());
    EXPECT_EQ(stage.presenter.alerts().last().alert.informativeText, passwordMessage);
    EXPECT_TRUE(stage.presenter.alerts().last().alert.buttons.isEmpty());
    EXPECT_FALSE(page().isDoubleClick);
    // The alert can come before the run has wound down, and the next preview needs the page idle.
    ASSERT_TRUE(flowstest::waitUntilIdle(page()));

    // A wrong password: the same message, and it is not kept for the next try.
    previewFromMenu("secret.txt");
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, "wrong"));
    ASSERT_TRUE(stage.waitForAlerts(2));
    EXPECT_EQ(stage.presenter.alerts().last().alert.informativeText, passwordMessage);
    // A kept password would be tried again without asking, and the third attempt below relies on a
    // new prompt.
    EXPECT_TRUE(page().ordaner()->password().isEmpty());
    ASSERT_TRUE(flowstest::waitUntilIdle(page()));

    // "Preview" after the failed double click shows the panel, not the application.
    previewFromMenu("secret.txt");
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, "right"));
    ASSERT_TRUE(waitForPanelShowing("secret.txt"));
    EXPECT_TRUE(stage.workspace.opened.isEmpty());
    // The count covers the whole test: one alert for each failure, none for the success.
    EXPECT_EQ(stage.presenter.alerts().size(), 2);
}

} // namespace
