/*
 * Drives a shown archive page the way a user does, by double clicks, keys, header buttons and
 * right clicks, and checks where the page ends up. Nearly every step goes through the page's path
 * controller, and the header is then read back as proof of the move: its title names the folder
 * shown, its two buttons tell whether history lies behind or ahead. An archive has to be shown
 * first, since until then the header's buttons are hidden. The context menu is reached through a
 * static accessor, so tests that open it hide it again.
 */
#include "tests/window/BrowserTestSupport.h"
#include "tests/window/BrowseFlowsTestSupport.h"

#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ArchiveView.h"
#include "Rudedoruz/ZPLabel.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using browsertest::PageWindow;

namespace {

struct HeaderState {
    QString title;
    bool backEnabled;
    bool forwardEnabled;
};

// Also checks on each call that both buttons are visible and that the tool tip repeats the title,
// so it fails on a page that has not shown an archive yet.
HeaderState headerState(OrdaneDetailViewController& page) {
    HeadView* head = page.headView();
    EXPECT_FALSE(head->btnBack->isHidden());
    EXPECT_FALSE(head->btnForward->isHidden());
    EXPECT_EQ(head->lbTitle->toolTip(), head->title());
    return {head->title(), head->btnBack->isEnabled(), head->btnForward->isEnabled()};
}

// Uses EXPECT, so a walk goes on after a mismatch. The expected title is printed with the button
// checks because the reported line lies in this helper and would not tell which step failed.
void expectHeader(OrdaneDetailViewController& page, const HeaderState& expected) {
    const HeaderState state = headerState(page);
    EXPECT_EQ(state.title, expected.title);
    EXPECT_EQ(state.backEnabled, expected.backEnabled) << expected.title.toStdString();
    EXPECT_EQ(state.forwardEnabled, expected.forwardEnabled) << expected.title.toStdString();
}

QStringList menuTitles() {
    QStringList titles;
    for (QAction* action : OrdaneDetailViewController::contextMenu()->actions())
        titles << action->text();
    return titles;
}

} // namespace

TEST(BrowseNavigation, doubleClicksMoveThroughTheHistoryAndTheHeaderFollows) {
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    // Before the first change the header shows nothing.
    EXPECT_TRUE(page.headView()->btnBack->isHidden());
    EXPECT_TRUE(page.headView()->btnForward->isHidden());
    EXPECT_EQ(page.headView()->title(), "");

    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    expectHeader(page, {"standard.zip", false, false});

    window.doubleClick("docs");
    EXPECT_EQ(page.root()->name(), "docs");
    expectHeader(page, {"docs", true, false});
    window.doubleClick("inner");
    expectHeader(page, {"inner", true, false});
    EXPECT_EQ(window.names(), (QStringList{"..", "deep.txt"}));

    // The parent row steps back through the history instead of entering the parent as a new
    // folder: Forward becomes enabled and leads to "inner" again.
    window.doubleClick("..");
    expectHeader(page, {"docs", true, true});
    page.headView()->forward_clickWithSender();
    expectHeader(page, {"inner", true, false});
    window.doubleClick("..");
    window.doubleClick("..");
    expectHeader(page, {"standard.zip", false, true});
    EXPECT_FALSE(window.names().contains(".."));

    // Entering another folder forgets where Forward led.
    window.doubleClick("empty");
    expectHeader(page, {"empty", true, false});
    // With nothing ahead, Forward must leave both the folder and the buttons as they were.
    page.headView()->forward_clickWithSender();
    expectHeader(page, {"empty", true, false});
    page.headView()->back_clickWithSender();
    expectHeader(page, {"standard.zip", false, true});
}

TEST(BrowseNavigation, aDoubleClickActsOnceAndNotOnFilesOrEmptySpace) {
    const QString archive = browsertest::freshFolder("nested") + "/nested.zip";
    // Each folder's first entry is again a folder: a second action would go one deeper.
    ASSERT_TRUE(
        browsertest::writeZip(archive, {browsertest::folder("a"), browsertest::folder("a/b"),
                                        browsertest::folder("a/b/c"), browsertest::file("f.txt", 3)}));
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    ASSERT_TRUE(window.show(archive));
    window.doubleClick("a");
    EXPECT_EQ(page.root()->name(), "a");
    // The count takes in the folder shown: the archive's root and "a" make 2. Had the double click
    // acted twice, "a/b" would make it 3.
    EXPECT_EQ(page.pathController()->forwards().count(), 2);

    window.page().pathController()->back();
    window.doubleClick("f.txt");
    EXPECT_TRUE(page.root()->isRoot());

    ZPListOutlineView* outline = page.outlineView();
    // Five pixels above the bottom edge lies below the list's two rows, "a" and "f.txt", so the
    // click hits no entry.
    browsertest::doubleClickAt(outline->viewport(), QPoint(50, outline->viewport()->height() - 5));
    EXPECT_TRUE(page.root()->isRoot());
    // The one entry is "a", left by the back() above; neither of the later double clicks may add
    // to it or use it up.
    EXPECT_EQ(page.pathController()->backs().count(), 1);
}

// The keys work on the row the user moved to, as a double click on it would, and only
// while the list has the focus: typed into the search field they edit the text.
TEST(BrowseNavigation, returnOpensTheSelectedRowAndBackspaceGoesUpALevel) {
    // Declared before the window, so it is destroyed after it; its workspace records the file
    // opened at the end.
    flowstest::Stage stage;
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    ZPListOutlineView* outline = page.outlineView();
    window.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window()));
    outline->setFocus();
    // An empty row name keeps the current row, for keys such as Backspace that do not depend on
    // it.
    auto press = [&](const QString& row, Qt::Key key) {
        if (!row.isEmpty())
            outline->setCurrentIndex(window.rowOf(row));
        QTest::keyClick(outline, key);
    };

    press("docs", Qt::Key_Return);
    expectHeader(page, {"docs", true, false});
    press("inner", Qt::Key_Enter);
    expectHeader(page, {"inner", true, false});
    press({}, Qt::Key_Backspace);
    expectHeader(page, {"docs", true, true});
    press("..", Qt::Key_Return);
    expectHeader(page, {"standard.zip", false, true});
    // At the root there is no level above, so the key changes nothing and Forward stays enabled.
    press({}, Qt::Key_Backspace);
    expectHeader(page, {"standard.zip", false, true});

    press("docs", Qt::Key_Return);
    QLineEdit* search = page.archiveView()->searchField;
    search->setFocus();
    QTest::keyClicks(search, "ab");
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_Return);
    // "ab" less one character is "a": Backspace edited the text and did not leave "docs", and
    // Return opened nothing.
    EXPECT_EQ(search->text(), "a");
    EXPECT_EQ(page.root()->name(), "docs");

    // A file opens its copy with its application, as a double click does.
    search->clear();
    outline->setFocus();
    // Goes from "docs" back to the root, where "b.txt" is listed.
    press({}, Qt::Key_Backspace);
    press("b.txt", Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !stage.workspace.opened.isEmpty(); }, browsertest::waitMs));
    EXPECT_TRUE(page.root()->isRoot());
    EXPECT_TRUE(flowstest::waitUntilIdle(page));
}

// One menu check: the folders to enter from the root, in order, then the rows to select there, and
// the exact item titles in menu order.
struct MenuCase {
    const char* name;
    QStringList folders;
    QStringList selected;
    QStringList items;
};

TEST(BrowseNavigation, theContextMenuOffersPreviewForExactlyOneFile) {
    const MenuCase cases[] = {
        {"one file", {}, {"b.txt"}, {"Extract To...", "Preview"}},
        {"one folder", {}, {"docs"}, {"Extract To..."}},
        {"the parent row", {"docs"}, {".."}, {"Extract To..."}},
        {"two rows", {}, {"b.txt", "a.png"}, {"Extract To..."}},
        {"nothing", {}, {}, {"Extract To..."}},
    };
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    for (const MenuCase& menuCase : cases) {
        SCOPED_TRACE(menuCase.name);
        // The parent row case leaves the page inside "docs", so each case first walks back to the
        // root, where its folder names are valid.
        while (page.pathController()->canGoBack())
            page.pathController()->back();
        for (const QString& folder : menuCase.folders)
            window.doubleClick(folder);
        window.select(menuCase.selected);
        page.showContextMenu(QPointF(40, 20), page.outlineView()->viewport());
        EXPECT_EQ(menuTitles(), menuCase.items);
        OrdaneDetailViewController::contextMenu()->hide();
    }
}

TEST(BrowseNavigation, aRightClickSelectsTheRowAndOpensTheMenuTenPointsToItsRight) {
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    ZPListOutlineView* outline = page.outlineView();
    // Another row is selected beforehand, so the check below shows that the right click replaced
    // the selection and did not add to it.
    window.select({"docs"});
    const QPoint press(100, outline->visualRect(window.rowOf("a.png")).center().y());
    QTest::mouseClick(outline->viewport(), Qt::RightButton, {}, press);

    QMenu* menu = OrdaneDetailViewController::contextMenu();
    EXPECT_TRUE(menu->isVisible());
    // A press at (100, y) in the viewport puts the menu's corner at (110, y), converted to screen
    // coordinates.
    EXPECT_EQ(menu->pos(), outline->viewport()->mapToGlobal(press + QPoint(10, 0)));
    EXPECT_EQ(window.selectedNames(), QStringList{"a.png"});
    EXPECT_EQ(menuTitles(), (QStringList{"Extract To...", "Preview"}));
    menu->hide();
}
