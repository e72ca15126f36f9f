// The drop window: its mode switch, what a drop or a click takes, its settings rows and
// the usage event of its close button.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/FileDropWindowController.h"
#include "Kelvra/tracking/GALogging.h"
#include "Kelvra/window/ZPLineDashView.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/Appearance.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Reads the shared user defaults rather than the selector, so a test sees what the controller
// stored and not just what it shows. The number is the segment index: 0 is extract, 1 is compress.
int storedMode() {
    return platform::UserDefaults::standard().integer(platform::keys::appMode);
}

// A drop of `mime` on `view`, as the window system delivers it.
void deliverDrop(QWidget* view, QMimeData* mime) {
    // Both events land at the centre of the view, in the view's own coordinates.
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // The drag enter has to come first: Qt hands a drop to the widget that accepted the drag
    // enter, so a drop sent on its own would reach no handler. sendEvent returns after the
    // handlers have run, which is why the events can live on the stack.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &event);
}

// The mime data is a local that ends with this call. That works because deliverDrop sends its
// events synchronously; a handler that puts work off to a later turn must take the URL out first.
void dropURL(QWidget* view, const QUrl& url) {
    QMimeData mime;
    mime.setUrls({url});
    deliverDrop(view, &mime);
}

// A temporary folder with one item of each kind a drop can carry. The member order matters: root
// is initialised first because the three paths are built from it, and it removes the folder when
// the struct is destroyed.
struct DropFolder {
    QTemporaryDir root;
    QString file = root.filePath("a.zip");
    QString folder = root.filePath("folder");
    QString folderLink = root.filePath("link-to-folder");
    DropFolder() {
        // Two bytes are enough. What the drop tests need is a file that exists, not an archive
        // that opens.
        testsupport::writeFile(file, "PK");
        QDir().mkpath(folder);
        // QFile::link takes the existing item first and the name of the link second.
        QFile::link(folder, folderLink);
    }
};

// Shows a prepared window before each test. The presenter is declared ahead of the controller, so
// it is there when the controller is built and is destroyed after it.
class DropWindow : public ::testing::Test {
protected:
    platform::ScriptedPresenter presenter;
    FileDropWindowController drop;
    DropFolder items;
    void SetUp() override {
        // These tests do without an extension setup; the tests of the settings rows hand in a
        // FakeExtension instead.
        drop.setFinderExtensionSetup(nullptr);
        drop.setReadsStoredMode(true);
        drop.prepareForShowing();
        drop.showWindow();
    }
};

TEST_F(DropWindow, ModeSwitchStoresTheModeAndChangesImageSizeAndHint) {
    // Taken before any switch, while the extract image is in place, since the size hint of the
    // label goes with what it shows.
    const QSize tipSize = drop.dropIcon()->sizeHint();
    EXPECT_EQ(drop.modeSelector()->selectedSegment(), 0);
    EXPECT_EQ(drop.lbTitle()->text(), texts::clickToSelectOrDragFilesToExtract.text());
    EXPECT_EQ(drop.dropIcon()->size(), tipSize) << "the extract hint at its own size";
    EXPECT_FALSE(drop.dropIcon()->pixmap().isNull());
    // Kept as a QImage because QPixmap has no equality operator, while two QImages compare by
    // content.
    const QImage extractImage = drop.dropIcon()->pixmap().toImage();

    // A real click on the segment takes the whole path from the button to the stored mode, which a
    // direct call of modeChangedWithSender would cut short.
    QTest::mouseClick(drop.modeSelector()->segment(1), Qt::LeftButton);
    EXPECT_EQ(storedMode(), 1);
    // The compress image has a fixed size, unlike the extract image, which is shown at its size
    // hint.
    EXPECT_EQ(drop.dropIcon()->size(), QSize(133, 124));
    EXPECT_NE(drop.dropIcon()->pixmap().toImage(), extractImage);
    EXPECT_EQ(drop.lbTitle()->text(), texts::selectFilesOrFoldersToCompress.text());

    // Switching back checks that the fixed compress size is let go again and the label returns to
    // its hint.
    QTest::mouseClick(drop.modeSelector()->segment(0), Qt::LeftButton);
    EXPECT_EQ(storedMode(), 0);
    EXPECT_EQ(drop.dropIcon()->size(), tipSize);
    EXPECT_EQ(drop.lbTitle()->text(), texts::clickToSelectOrDragFilesToExtract.text());
}

TEST_F(DropWindow, LayoutAndDashedSquareAsBuilt) {
    EXPECT_EQ(drop.window()->size(), QSize(610, 460));
    EXPECT_EQ(drop.lineDashView()->size(), QSize(212, 212));
    EXPECT_EQ(drop.lineDashView()->cornerRadius, 30);
    // The square lies inside the drop area, so its position is mapped to the window before it is
    // compared with window coordinates.
    const QPoint square = drop.lineDashView()->mapTo(drop.window(), QPoint(0, 0));
    EXPECT_EQ(square.x(), 128);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // it. A selector at y 10 with height 20 has bottom 29, and the square would start at 29 + 1 +
    // 44 = 74.
    EXPECT_EQ(square.y(), drop.modeSelector()->geometry().bottom() + 1 + 44);
    // geometry() is relative to the parent, so comparing the two centres relies on the image and
    // the square having the same parent.
    EXPECT_EQ(drop.icon()->geometry().center(), drop.lineDashView()->geometry().center());
    // The same step of 1 past right(): 33 free pixels lie between the square and the drop image.
    EXPECT_EQ(drop.dropIcon()->x(), drop.lineDashView()->geometry().right() + 1 + 33);
}

// At a large desktop font the title still lies wholly inside the drop area, below the
// dashed square, in either mode.
TEST(DropWindowFonts, TheTitleStaysInsideTheDropAreaAtEveryDesktopFont) {
    platform::ScriptedPresenter presenter;
    for (const int points : {9, 11, 15}) {
        SCOPED_TRACE(points);
        // Declared before the controller, so the widgets are created and laid out with this font
        // already in force.
        testsupport::ApplicationFontSize desktopFont(points);
        FileDropWindowController drop;
        drop.setFinderExtensionSetup(nullptr);
        drop.prepareForShowing();
        drop.showWindow();
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(mode);
            QTest::mouseClick(drop.modeSelector()->segment(mode), Qt::LeftButton);
            const QRect title = drop.lbTitle()->geometry();
            // A title squeezed below its size hint would be cut off even with its rectangle inside
            // the area, so the height is checked as well as the position.
            EXPECT_GE(title.height(), drop.lbTitle()->sizeHint().height());
            EXPECT_TRUE(drop.fileDropView()->rect().contains(title));
            // The title and the square are both measured in the drop area's coordinates here, so
            // their positions compare without mapping.
            EXPECT_GT(title.top(), drop.lineDashView()->geometry().bottom());
        }
    }
}

TEST_F(DropWindow, ColoursFollowTheAppearance) {
    // The colours expected under one appearance: the dashes, the fill of the drop area and its
    // border.
    struct Look {
        bool dark;
        QColor dash, area, areaBorder;
    };
    for (const Look& look :
         {Look{true, rdz::NSColorExt::initHex("FFFFFF", 0.85), QColor(0x3B, 0x3C, 0x3C),
               QColor(0x4D, 0x4E, 0x4E)},
          Look{false, QColor(0xC9, 0xC9, 0xC9), QColor(0xFA, 0xFA, 0xFA), QColor(0xE6, 0xE6, 0xE6)}}) {
        // The window is already on screen when the appearance changes, and the checks follow
        // without a turn of the event loop. The views therefore have to take their new colours
        // within this call.
        platform::Appearance::shared().setOverride(look.dark);
        EXPECT_EQ(drop.lineDashView()->borderColor, look.dash) << look.dark;
        EXPECT_EQ(drop.fileDropView()->layer.backgroundColor, look.area) << look.dark;
        EXPECT_EQ(drop.fileDropView()->layer.borderColor, look.areaBorder) << look.dark;
        // One comparison covers both looks: the border's alpha must be above 0.09 when dark and at
        // most 0.09 when light.
        EXPECT_EQ(drop.settingsGroupView()->layer.borderColor.alphaF() > 0.09, look.dark) << look.dark;
    }
    // The appearance is shared by the whole process, so the override is lifted again for the tests
    // that follow.
    platform::Appearance::shared().setOverride(std::nullopt);
}

// In a dark palette a style's pressed shade is a step off the button colour; the checked
// segment must stand out from the other one all the same, and follow a switch.
TEST_F(DropWindow, TheCheckedSegmentStandsOutInADarkPalette) {
    // The palette belongs to the application, not to this window. It is kept here and put back at
    // the end of the test.
    const QPalette original = QApplication::palette();
    QPalette dark(QColor(0x32, 0x32, 0x32), QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    QApplication::setPalette(dark);
    drop.window()->show();
    const auto colourOf = [&](int index) {
        QPushButton* segment = drop.modeSelector()->segment(index);
        // One pixel near the left edge at half height stands for the segment's fill, away from the
        // text in the middle.
        return segment->grab().toImage().pixelColor(6, segment->height() / 2);
    };
    for (int checked : {0, 1}) {
        drop.modeSelector()->segment(checked)->click();
        const QColor on = colourOf(checked), off = colourOf(1 - checked);
        // Lightness and hue differences are added up. The plain highlight colour has hue 203 and a
        // grey has hue -1, so that pair already differs by 204 in hue alone. Two greys have the
        // same hue and would have to differ by more than 40 in lightness.
        EXPECT_GT(std::abs(on.lightness() - off.lightness()) + std::abs(on.hue() - off.hue()), 40)
            << checked << ": " << on.name().toStdString() << " against " << off.name().toStdString();
        // Rules out a checked segment that is merely a lighter or darker grey, since greys have a
        // saturation of 0.
        EXPECT_GT(on.saturation(), off.saturation() + 60) << "the checked one wears the selection's colour";
    }
    QApplication::setPalette(original);
}

TEST_F(DropWindow, ModeStoredBeforeCreationIsNotShownAtCreation) {
    // The mode is stored before the second controller is built, and that controller is neither
    // prepared nor shown. The checks thus see what the constructor alone sets up, which is extract
    // mode whatever the store says.
    platform::UserDefaults::standard().set(platform::keys::appMode, 1);
    FileDropWindowController fresh;
    EXPECT_EQ(fresh.modeSelector()->selectedSegment(), 0);
    EXPECT_EQ(fresh.lbTitle()->text(), texts::clickToSelectOrDragFilesToExtract.text());
    EXPECT_FALSE(fresh.compressionIconConstraintsActive());
}

struct DropCase {
    const char* name;
    int mode;
    // A pointer to member, because the cases are made without a DropFolder at hand. The test
    // applies it to the items of its own fixture to get the path.
    QString DropFolder::*item;
    bool taken;
    bool folderAlert;
};

// Takes WithParamInterface rather than TestWithParam: the latter derives from ::testing::Test too,
// which DropWindow already brings in.
class DropWindowDrops : public DropWindow, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropWindowDrops, TakeOrRefuseTheItem) {
    const DropCase& c = GetParam();
    drop.modeChangedWithSender(c.mode);
    const QUrl url = QUrl::fromLocalFile(items.*c.item);
    // The two images lie over the drop area and must lead to the same outcome as the area itself,
    // so the case is run on each of the three views.
    for (QWidget* view : {static_cast<QWidget*>(drop.fileDropView()), static_cast<QWidget*>(drop.icon()),
                          static_cast<QWidget*>(drop.dropIcon())}) {
        // A round that took the item leaves ret at 1 and the window hidden, so the next one has to
        // be prepared and shown afresh.
        drop.prepareForShowing();
        // Set after prepareForShowing, so the mode of the case is in force whatever the
        // preparation did to it.
        drop.modeChangedWithSender(c.mode);
        drop.showWindow();
        dropURL(view, url);
        // Nothing closes inside the drop: under X the drag protocol still answers the
        // source through the window's native window when the drop event returns.
        EXPECT_TRUE(drop.isVisible());
        // The outcome of a drop arrives in a later turn of the event loop, so ret and the
        // visibility are checked after this.
        ShellHarness::settle();
        // 1 says that a file was taken; -1000 is the value ret has after the preparation and keeps
        // when the item is refused.
        EXPECT_EQ(drop.ret(), c.taken ? 1 : -1000) << view->metaObject()->className();
        EXPECT_EQ(drop.isVisible(), !c.taken);
        if (c.taken) {
            EXPECT_EQ(drop.fileURL(), url);
        }
    }
    // The presenter collects alerts over the whole test: a refused folder gives one for each of
    // the three views, and the other cases give none.
    ASSERT_EQ(presenter.alerts().size(), c.folderAlert ? 3 : 0);
    if (c.folderAlert) {
        EXPECT_EQ(presenter.alerts().first().alert.messageText,
                  texts::foldersCannotBeProcessedAsArchives.text());
        EXPECT_EQ(presenter.alerts().first().alert.buttons, QStringList{texts::ok});
        EXPECT_EQ(presenter.alerts().first().window, drop.window());
    }
}

// A folder is refused in extract mode alone. The link shows that the folder check does not look
// through symbolic links: it is taken in extract mode with no alert, although it leads to a
// folder.
INSTANTIATE_TEST_SUITE_P(
    Items, DropWindowDrops,
    ::testing::Values(DropCase{"FileInExtractMode", 0, &DropFolder::file, true, false},
                      DropCase{"FolderInExtractMode", 0, &DropFolder::folder, false, true},
                      DropCase{"FolderInCompressMode", 1, &DropFolder::folder, true, false},
                      DropCase{"LinkToFolderCountsAsFile", 0, &DropFolder::folderLink, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropWindow, DropsWithoutAnExistingFileAreIgnored) {
    // A path inside the test's own folder that was not created, so the URL is local but names
    // nothing.
    dropURL(drop.fileDropView(), QUrl::fromLocalFile(items.root.filePath("gone.zip")));
    ShellHarness::settle();
    EXPECT_EQ(drop.ret(), -1000);

    // A first drop left a file behind; a drop that carries no file must not take it.
    drop.setFileURL(QUrl::fromLocalFile(items.file));
    QMimeData text;
    text.setText("just text");
    deliverDrop(drop.fileDropView(), &text);
    // This drop does carry a URL, but one that names no local file, so it is ignored like the
    // text.
    dropURL(drop.fileDropView(), QUrl("https://example.invalid/a.zip"));
    ShellHarness::settle();
    EXPECT_EQ(drop.ret(), -1000);
    EXPECT_TRUE(drop.isVisible());
    // Covers the three drops together: an ignored drop is silent, unlike a folder refused in
    // extract mode.
    EXPECT_TRUE(presenter.alerts().isEmpty());
}

TEST_F(DropWindow, ClickOpensAFileOnlyPanelInBothModes) {
    for (int mode : {0, 1}) {
        drop.prepareForShowing();
        drop.modeChangedWithSender(mode);
        drop.showWindow();
        const qsizetype before = presenter.panels().size();
        // A point near the corner of the drop area, so this click goes to the area itself and not
        // to the square.
        QTest::mouseClick(drop.fileDropView(), Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_EQ(presenter.panels().size(), before + 1);
        const platform::FilePanel& panel = presenter.panels().last().panel;
        // The message and the file-only choice are the same in both modes, compress mode included.
        EXPECT_EQ(panel.message, texts::chooseFilesToExtract.text());
        EXPECT_TRUE(panel.canChooseFiles);
        EXPECT_FALSE(panel.canChooseDirectories);
        EXPECT_FALSE(panel.allowsMultipleSelection);
        EXPECT_EQ(presenter.panels().last().window, drop.window());

        // The panel stays open until the test answers it. Cancelling has to leave the window up
        // and ret at -1000, as if there had been no click.
        ASSERT_TRUE(presenter.finishPanel({platform::ModalResponse::Cancel, {}}));
        ShellHarness::settle();
        EXPECT_EQ(drop.ret(), -1000);
        EXPECT_TRUE(drop.isVisible());

        // A click on the square or its images reaches the drop area beneath.
        QWidget* square = drop.lineDashView();
        // The click goes to the native window so that Qt works out which widget is hit. Sent
        // straight to the square, it would not show that the square lets clicks through. The point
        // (106, 106) is the middle of the 212 by 212 square.
        QTest::mouseClick(drop.window()->windowHandle(), Qt::LeftButton, {},
                          square->mapTo(drop.window(), QPoint(106, 106)));
        ASSERT_EQ(presenter.panels().size(), before + 2);
        // The scripted answer is a folder, in extract mode as well. What a panel returns is taken
        // as it is, without the folder check that a drop goes through.
        const QUrl chosen = QUrl::fromLocalFile(items.folder);
        ASSERT_TRUE(presenter.finishPanel({platform::ModalResponse::OK, {chosen}}));
        ShellHarness::settle();
        EXPECT_EQ(drop.ret(), 1);
        EXPECT_EQ(drop.fileURL(), chosen);
        EXPECT_FALSE(drop.isVisible());
    }
}

TEST(DropWindowShowing, EachShowingStartsWithoutTheLastFileAndResponse) {
    platform::ScriptedPresenter presenter;
    ShellHarness shell;
    FileDropWindowController* drop = shell.delegate().fileDropWindowController();
    // Leaves a response, a file and compress mode behind, as an earlier use of the window would,
    // so the checks below can tell a reset from untouched defaults.
    drop->setRet(FileDropWindowController::modalResponseOK);
    drop->setFileURL(QUrl::fromLocalFile("/tmp/old.zip"));
    drop->modeChangedWithSender(1);
    shell.delegate().showFileDropWindow();
    EXPECT_EQ(drop->ret(), FileDropWindowController::modalResponseStop);
    EXPECT_FALSE(drop->fileURL().has_value());
    EXPECT_EQ(drop->modeSelector()->selectedSegment(), 0);
    EXPECT_EQ(drop->lbTitle()->text(), texts::clickToSelectOrDragFilesToExtract.text());
    // The reset reaches the stored mode too, not just the selector.
    EXPECT_EQ(storedMode(), 0);
}

// With "Open with: Extract" no browse window is ever open: the drop window's own menu is
// the way to Preferences, and the drop window's shortcuts reach it as well.
TEST(DropWindowMenu, PreferencesAndQuitAreReachedFromTheDropWindow) {
    platform::ScriptedPresenter presenter;
    ShellHarness shell;
    AppDelegate& app = shell.delegate();
    app.showFileDropWindow();
    FileDropWindowController* drop = app.fileDropWindowController();
    ASSERT_NE(drop->menuButton(), nullptr);
    // isVisibleTo asks whether the button would show along with its window, so the answer does not
    // hang on the window being on screen.
    EXPECT_TRUE(drop->menuButton()->isVisibleTo(drop->window()));
    EXPECT_TRUE(drop->window()->rect().contains(drop->menuButton()->geometry()));
    QMenu* menu = drop->menuButton()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            shown << action->text();
    EXPECT_EQ(shown, (QStringList{texts::preferencesMenuItem.text(), texts::quit.text()}));
    // An action added to a window appears nowhere by itself, so its shortcut is what makes it
    // reachable.
    for (QAction* action : drop->window()->actions())
        EXPECT_FALSE(action->shortcut().isEmpty()) << action->text().toStdString();

    // Preferences is the first entry, as the list compared above has just shown.
    menu->actions().first()->trigger();
    ASSERT_NE(app.preferencesWindowController(), nullptr);
    EXPECT_TRUE(app.preferencesWindowController()->window()->isVisible());
}

// Settings rows

struct FakeRegistration : DefaultExtractorRegistration {
    bool isDefault = false;
    // Completions are parked here instead of being called, so a test decides when a registration
    // ends and with what result.
    QList<Completion> pending;
    bool isDefaultForRecommended() override { return isDefault; }
    void setRecommendedAsDefault(Completion completion) override { pending.append(std::move(completion)); }
    QString resultText(const QStringList& succeeded, const QStringList& failed) override {
        // Keeps the two lists apart in the alert text: zip and rar succeeded with none failed
        // reads "zip,rar|".
        return QStringLiteral("%1|%2").arg(succeeded.join(','), failed.join(','));
    }
};

struct FakeExtension : FinderExtensionSetup {
    // Atomic because enable() runs on a worker thread while the test's thread reads the state.
    std::atomic<bool> enabled = false;
    std::atomic<int> enables = 0;
    bool isEnabled() override { return enabled; }
    bool enable() override {
        // Counted before the flag is set, so whoever sees the extension enabled also sees the call
        // counted.
        ++enables;
        enabled = true;
        return true;
    }
};

// Says what is already set up. A row is shown where its flag is false.
struct RowsCase {
    const char* name;
    bool extensionEnabled;
    bool isDefault;
};

class DropWindowRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DropWindowRows, ShowOnlyTheMissingSetups) {
    const RowsCase& c = GetParam();
    FileDropWindowController drop;
    auto registration = std::make_shared<FakeRegistration>();
    auto extension = std::make_shared<FakeExtension>();
    registration->isDefault = c.isDefault;
    extension->enabled = c.extensionEnabled;
    drop.setFinderExtensionSetup(extension);
    drop.setFileTypeRegister(registration);
    drop.refreshFinderExtensionRow();
    drop.refreshSettingsRows();
    drop.showWindow();

    EXPECT_EQ(drop.finderExtensionRow()->isHidden(), c.extensionEnabled);
    EXPECT_EQ(drop.fileAssociationRow()->isHidden(), c.isDefault);
    // The separator belongs between two rows, so it goes as soon as either of them is hidden.
    EXPECT_EQ(drop.settingsSeparator()->isHidden(), c.extensionEnabled || c.isDefault);
    EXPECT_EQ(drop.settingsGroupView()->isHidden(), c.extensionEnabled && c.isDefault);
    const int rows = int(!c.extensionEnabled) + int(!c.isDefault);
    // A row is 32 high and the separator 1: two rows make 65, one makes 32, none makes 0.
    EXPECT_EQ(drop.settingsGroupView()->height(), rows * 32 + (rows == 2 ? 1 : 0));
    // The window is 460 high with a margin of 10 at the bottom. With both rows the group covers
    // 385 to 450 and the drop area ends at 375; with one row it ends at 408; with none it takes
    // the room down to 450.
    const int dropBottom = drop.fileDropView()->geometry().bottom() + 1;
    if (rows == 0)
        EXPECT_EQ(dropBottom, 460 - 10);
    else
        EXPECT_EQ(dropBottom, drop.settingsGroupView()->y() - 10);
    EXPECT_EQ(drop.settingsGroupView()->geometry().bottom() + 1, 460 - 10);
}

INSTANTIATE_TEST_SUITE_P(States, DropWindowRows,
                         ::testing::Values(RowsCase{"BothMissing", false, false},
                                           RowsCase{"OnlyExtension", false, true},
                                           RowsCase{"OnlyDefault", true, false},
                                           RowsCase{"NothingLeft", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DropWindowRowsLife, RegistrationGoneOrAbsentKeepsTheRowAndFailsTheSetup) {
    platform::ScriptedPresenter presenter;
    FileDropWindowController drop;
    drop.setFinderExtensionSetup(nullptr);
    {
        // This block holds the owning pointer. The controller does not keep the registration
        // alive, so it is gone once the block ends.
        auto registration = std::make_shared<FakeRegistration>();
        registration->isDefault = true;
        drop.setFileTypeRegister(registration);
        drop.refreshSettingsRows();
        EXPECT_TRUE(drop.fileAssociationRow()->isHidden());
    }
    drop.refreshSettingsRows();
    EXPECT_FALSE(drop.fileAssociationRow()->isHidden()) << "a register that is gone is no default";
    drop.showWindow();
    // With no registration left to ask, the click fails at once: an alert without details, and the
    // button is ready for another try.
    drop.btnFileAssociation()->click();
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_EQ(presenter.alerts().first().alert.messageText, texts::setupFailed.text());
    EXPECT_TRUE(presenter.alerts().first().alert.informativeText.isEmpty());
    EXPECT_TRUE(drop.btnFileAssociation()->isEnabled());
}

TEST(DropWindowRowsLife, MakeDefaultStaysDisabledUntilTheResultThenTheRowFollows) {
    platform::ScriptedPresenter presenter;
    FileDropWindowController drop;
    drop.setFinderExtensionSetup(nullptr);
    auto registration = std::make_shared<FakeRegistration>();
    drop.setFileTypeRegister(registration);
    drop.refreshSettingsRows();
    drop.showWindow();

    drop.btnFileAssociation()->click();
    // Disabled while a registration is pending, so a second click cannot start another one.
    EXPECT_FALSE(drop.btnFileAssociation()->isEnabled());
    ASSERT_EQ(registration->pending.size(), 1);
    // Turns of the event loop alone must not bring the button back; it waits for the completion.
    ShellHarness::settle();
    EXPECT_FALSE(drop.btnFileAssociation()->isEnabled());
    EXPECT_TRUE(presenter.alerts().isEmpty());

    // The registration tells its delegate, then completes, in one turn.
    registration->isDefault = true;
    // The same order as in FileTypeRegister, which tells its delegate before it runs the
    // completion.
    drop.fileTypeRegisterDidFinish(true);
    registration->pending.takeFirst()({"zip", "rar"}, {});
    ASSERT_EQ(presenter.alerts().size(), 1);
    EXPECT_EQ(presenter.alerts().first().alert.messageText,
              texts::fill(texts::isNowYourDefaultExtractor, appDisplayName()));
    EXPECT_EQ(presenter.alerts().first().alert.informativeText, "zip,rar|");
    EXPECT_TRUE(drop.btnFileAssociation()->isEnabled());
    EXPECT_FALSE(drop.fileAssociationRow()->isHidden()) << "the row follows in a later turn";
    ShellHarness::settle();
    EXPECT_TRUE(drop.fileAssociationRow()->isHidden());

    // A partial failure reads as a failure.
    registration->isDefault = false;
    drop.refreshSettingsRows();
    drop.btnFileAssociation()->click();
    registration->pending.takeFirst()({"zip"}, {"rar"});
    EXPECT_EQ(presenter.alerts().last().alert.messageText, texts::setupFailed.text());
    EXPECT_EQ(presenter.alerts().last().alert.informativeText, "zip|rar");
}

TEST(DropWindowRowsLife, EnableRegistersOnAWorkerAndActivationRefreshes) {
    FileDropWindowController drop;
    auto extension = std::make_shared<FakeExtension>();
    drop.setFinderExtensionSetup(extension);
    drop.refreshFinderExtensionRow();
    drop.showWindow();
    ASSERT_FALSE(drop.finderExtensionRow()->isHidden());
    drop.btnFinderExtension()->click();
    // The work is done on another thread and takes an unknown time, so the test waits for the row
    // itself instead of a fixed number of turns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return drop.finderExtensionRow()->isHidden(); }));
    EXPECT_EQ(extension->enables, 1);

    // Turned off elsewhere: seen when Kelvra becomes active again.
    extension->enabled = false;
    // The signal is emitted by hand, so no real change of focus is needed. The row is back by the
    // time the emit returns.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(drop.finderExtensionRow()->isHidden());
    EXPECT_TRUE(drop.btnFinderExtension()->isEnabled());
}

// The usage event

TEST(DropWindowClose, OnlyTheCloseButtonSendsItsEvent) {
    // Filled through a reference from the connection below. That connection sits on the shared
    // logger and would outlive this list, so it is cut at the end of the test.
    QStringList actions;
    QObject::connect(&GALogging::standard(), &GALogging::eventRequested, &GALogging::standard(),
                     [&](const QString&, const QString& action, const QString&) { actions.append(action); });
    FileDropWindowController drop;
    DropFolder items;
    drop.setFinderExtensionSetup(nullptr);
    drop.showWindow();
    drop.setFileURL(QUrl::fromLocalFile(items.file));
    // Called directly, outside a drop event, this closes the window before it returns.
    drop.fileDropped();
    EXPECT_FALSE(drop.isVisible());
    drop.showWindow();
    drop.close();
    drop.showWindow();
    ShellHarness::settle();
    // Neither closing after a file was taken nor a call of close() counts as use of the close
    // button.
    EXPECT_TRUE(actions.isEmpty()) << actions.join(',').toStdString();

    // The title bar's close button: the window system asks the window to close.
    drop.window()->windowHandle()->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !drop.isVisible(); }));
    EXPECT_EQ(actions, QStringList{"close_file_drop_window"});
    // The OK dates from fileDropped above. Showing the window again without prepareForShowing does
    // not reset ret.
    EXPECT_EQ(drop.ret(), FileDropWindowController::modalResponseOK)
        << "the close button leaves ret as it was";
    QObject::disconnect(&GALogging::standard(), &GALogging::eventRequested, nullptr, nullptr);
}

TEST(DropWindowRegister, TheApplicationLendsItsRegisterWhichHearsTheWindow) {
    platform::ScriptedPresenter presenter;
    ShellHarness shell;
    shell.delegate().showFileDropWindow();
    FileDropWindowController* drop = shell.delegate().fileDropWindowController();
    // Showing the window makes it the delegate of the application's register, so it hears when a
    // registration has finished.
    EXPECT_EQ(shell.delegate().fileTypeRegister()->delegate(), drop);
    // From the build tree Kelvra is nobody's default opener: the row shows.
    EXPECT_FALSE(drop->fileAssociationRow()->isHidden());
}

} // namespace
