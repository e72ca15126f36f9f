/*
 * Drives the browse page with real zip archives and checks its layout, column texts, icons,
 * sorting, search and selection. A test opens an archive in a page window, acts as a user would by
 * double clicks, header clicks or typed searches, and compares the listed names in order. Sort
 * order and search text belong to the page and survive a change of folder. The steps within a test
 * therefore build on one another, and reordering them changes what the later checks should see.
 */
#include "tests/window/BrowserTestSupport.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/OrdaneOutlineCellDelegate.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/Int64Ext.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

using browsertest::PageWindow;

namespace {

// Asks the model instead of the painted header, so the titles come back whole even where a column
// is too narrow to show them.
QStringList headerTitles(OrdaneDetailViewController& page) {
    QStringList titles;
    QAbstractItemModel* model = page.outlineView()->model();
    for (int section = 0; section < model->columnCount(); ++section)
        titles << model->headerData(section, Qt::Horizontal).toString();
    return titles;
}

// Widths in column order: index 0 is the name column and index 4 the modified time. The resize
// test relies on these positions.
QList<int> columnWidths(OrdaneDetailViewController& page) {
    QList<int> widths;
    for (int section = 0; section < 5; ++section)
        widths << page.outlineView()->header()->sectionSize(section);
    return widths;
}

} // namespace

TEST(BrowsePage, aFreshPageShowsFiveEmptyColumnsBetweenItsBarsAndKeepsTheHeaderOutOfItsView) {
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    EXPECT_EQ(page.outlineModel()->rowCount(), 0);
    EXPECT_EQ(headerTitles(page),
              (QStringList{"   Name", "Size", "Compressed size", "Type", "Modified time"}));
    EXPECT_FALSE(page.view()->isAncestorOf(page.headView()));

    // 80 / 32 / the rest / 32, full width, stacked from the top.
    const QWidget* bars[] = {page.functionView(), page.archiveView(), page.scrollview(), page.statusView()};
    // The list takes what the fixed bars leave, 600 - 80 - 32 - 32 = 456, so the four tops are 0,
    // 80, 112 and 568.
    const int heights[] = {80, 32, 600 - 80 - 32 - 32, 32};
    int top = 0;
    for (int i = 0; i < 4; ++i) {
        // The expected top is the sum of the heights so far, so a gap or an overlap fails at the
        // bar where it begins.
        EXPECT_EQ(bars[i]->geometry(), QRect(0, top, 1000, heights[i])) << i;
        top += heights[i];
    }

    // The reader's cache folder is in the user's cache, not in the home folder.
    EXPECT_EQ(page.ordaner()->cachePath(), qEnvironmentVariable("XDG_CACHE_HOME") + "/trevalt_ordane");
}

TEST(BrowsePage, wideningTheWindowWidensOnlyTheNameColumn) {
    PageWindow window;
    OrdaneDetailViewController& page = window.page();
    const QList<int> before = columnWidths(page);
    EXPECT_EQ(before.mid(1, 3), (QList<int>{150, 150, 150}));
    // The time column is 150 wide, or wider where a whole date would not fit in that.
    const QString date = formattedDate(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58)).toSecsSinceEpoch());
    EXPECT_GE(before[4], 150);
    // Day, month, hour, minute and second all have two digits in this date, so no part of it is
    // shortened by a single digit. It is measured in the font the cells use.
    EXPECT_GT(before[4], QFontMetrics(OrdaneOutlineCellDelegate::textFont()).horizontalAdvance(date));
    window.window().resize(1300, 600);
    // Layout changes can be waiting in the event queue after a resize, so they are delivered
    // before the widths are read again.
    QCoreApplication::processEvents();
    const QList<int> after = columnWidths(page);
    // The window grows from 1000 to 1300, and the name column must take all 300.
    EXPECT_EQ(after[0], before[0] + 300);
    EXPECT_EQ(after.mid(1), before.mid(1));
}

TEST(BrowsePage, atALargeFontNamesStayWholeAndTheListScrollsSidewaysUntilThereIsRoom) {
    // Must come before the page window, so that the page is built with the large font, and it
    // stays in force until the test ends.
    testsupport::ApplicationFontSize desktopFont(15);
    const QString archive = browsertest::freshFolder("large-font") + "/names.zip";
    const QStringList names{"notes.txt", "Itinerary.txt", "Packing list.txt"};
    QList<browsertest::Entry> entries;
    for (const QString& name : names)
        entries << browsertest::file(name, 19);
    ASSERT_TRUE(browsertest::writeZip(archive, entries));
    PageWindow window(QSize(900, 600));
    ASSERT_TRUE(window.show(archive));
    ZPListOutlineView* list = window.page().outlineView();
    QHeaderView* header = list->header();
    // At 15 points the other columns leave the name column less than its names need: it
    // keeps what the widest asks for, and the list scrolls sideways.
    EXPECT_EQ(header->sectionSize(0), list->sizeHintForIndex(window.rowOf("Packing list.txt")).width());
    // The header's length is the sum of its columns. Being longer than the viewport is what makes
    // the list scroll sideways.
    EXPECT_GT(header->length(), list->viewport()->width());
    // What a cell asks for holds its text to the pixel: every name is drawn whole.
    const int textRoom = header->sectionSize(0) - OrdaneOutlineCellDelegate::iconLeading -
                         OrdaneOutlineCellDelegate::iconSide - 5 - 6;
    // elidedText returns its input unchanged when it fits the given width, so equality means that
    // the name is not shortened.
    for (const QString& name : names)
        EXPECT_EQ(QFontMetrics(OrdaneOutlineCellDelegate::textFont())
                      .elidedText(name, Qt::ElideMiddle, textRoom)
                      .toStdString(),
                  name.toStdString());

    // With room, the name column takes the rest again, and nothing scrolls.
    window.window().resize(2400, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->length(), list->viewport()->width());
    // Measured once the columns already fill the viewport, so the next 100 points of window width
    // must all go to the name column.
    const int roomy = header->sectionSize(0);
    window.window().resize(2500, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), roomy + 100);
}

TEST(BrowsePage, rowsOfTheRootOfASubfolderAndOfAnEmptyFolder) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    // No header has been clicked yet, so the names are not in alphabetical order: b.txt stands
    // before a.png. The sorting tests below start from this order.
    EXPECT_EQ(window.names(), (QStringList{"docs", "empty", "b.txt", "a.png", "C.zip"}));

    window.doubleClick("docs");
    EXPECT_EQ(window.names(), (QStringList{"..", "Report.PDF", "export", "readme.txt", "inner"}));
    // The entries hang below the expanded ".." row and show as rows of their own.
    EXPECT_TRUE(window.page().outlineView()->isExpanded(window.rowOf("..")));
    // visualRect is invalid for a row under a collapsed parent, so a valid one shows that the
    // entry is really laid out in the list.
    EXPECT_TRUE(window.page().outlineView()->visualRect(window.rowOf("export")).isValid());

    // Returns to the root through the history, because "empty" is listed there and not inside
    // "docs".
    window.page().pathController()->back();
    window.doubleClick("empty");
    EXPECT_EQ(window.names(), (QStringList{".."}));
}

TEST(BrowsePage, columnTextsOfFilesFoldersAndTheParentRow) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    OrdaneDetailViewController& page = window.page();
    const ZPArchiveItemPtr zip = page.items().at(4);
    // The item was fetched by its position in the unsorted root, so the name is confirmed before
    // its compressed size is used below.
    ASSERT_EQ(zip->name(), "C.zip");
    // The expected texts come from the same formatting functions as the page's, so this checks
    // which value stands in which column and does not depend on the wording of sizes and dates.
    // The compressed size is read from the item, since it depends on the compressor.
    EXPECT_EQ(window.rowTexts("C.zip"),
              (QStringList{"C.zip", rdz::Int64Ext::format2ByteCountString(5000),
                           rdz::Int64Ext::format2ByteCountString(zip->compressedSize()),
                           fileTypeDescription("C.zip").value_or("?"), formattedDate(1400000000)}));
    EXPECT_EQ(window.rowOf("C.zip").data(Qt::ToolTipRole).toString(), "C.zip");
    // A folder's sizes are what lies below it.
    EXPECT_EQ(window.rowTexts("docs").mid(1, 1), QStringList{rdz::Int64Ext::format2ByteCountString(380)});
    EXPECT_EQ(window.rowTexts("docs")[3], "Folder");

    window.doubleClick("docs");
    EXPECT_EQ(window.rowTexts(".."), (QStringList{"..", "", "", "", ""}));
    // No extension, hence no type description.
    EXPECT_EQ(window.rowTexts("export")[3], "Documents");
}

TEST(BrowsePage, foldersShowTheFolderIconAlsoWhenOnlyTheirEntriesAreListed) {
    // "implied" gets no entry of its own and is known only from the path of a.txt, while "listed"
    // is a real folder entry.
    const QString archive = browsertest::freshFolder("implied") + "/implied.zip";
    ASSERT_TRUE(
        browsertest::writeZip(archive, {browsertest::folder("listed"), browsertest::file("implied/a.txt", 1),
                                        browsertest::file("b.txt", 1)}));
    PageWindow window;
    ASSERT_TRUE(window.show(archive));
    // Copies of a QIcon share their cacheKey, so equal keys mean that both rows were given the
    // same icon and not two that merely look alike.
    const auto iconOf = [&](const QString& name) {
        return qvariant_cast<QIcon>(window.rowOf(name).data(Qt::DecorationRole)).cacheKey();
    };
    EXPECT_EQ(window.rowTexts("implied")[3], "Folder");
    EXPECT_EQ(window.rowTexts("implied")[4], "") << "no time of its own, so none shown";
    EXPECT_EQ(iconOf("implied"), iconOf("listed"));
    EXPECT_NE(iconOf("implied"), iconOf("b.txt"));
}

// Under a bare icon theme (the tests' own, as under a plain window manager) each type still
// shows its own picture, not one blank document for every entry.
TEST(BrowsePage, typesAndFoldersShowDistinctIconsUnderABareIconTheme) {
    // The test's private data folders hold no icon themes; the machine's do.
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    platform::Appearance::useDesktopIcons();
    const QString archive = browsertest::freshFolder("icons") + "/icons.zip";
    ASSERT_TRUE(browsertest::writeZip(
        archive, {browsertest::folder("folder"), browsertest::file("photo.png", 1),
                  browsertest::file("notes.txt", 1), browsertest::file("inner.zip", 1)}));
    PageWindow window;
    ASSERT_TRUE(window.show(archive));
    // Compares drawn pixels and not icon keys, since two different icons could still draw the same
    // blank document.
    const auto pictureOf = [&](const QString& name) {
        return qvariant_cast<QIcon>(window.rowOf(name).data(Qt::DecorationRole)).pixmap(24).toImage();
    };
    const QStringList names{"folder", "photo.png", "notes.txt", "inner.zip"};
    for (const QString& name : names)
        EXPECT_FALSE(pictureOf(name).isNull()) << name.toStdString();
    // The inner loop starts after i, so each pair is compared once: four names give six pairs.
    for (int i = 0; i < names.size(); ++i)
        for (int j = i + 1; j < names.size(); ++j)
            EXPECT_NE(pictureOf(names[i]), pictureOf(names[j]))
                << names[i].toStdString() << " and " << names[j].toStdString();
}

TEST(BrowsePage, eachExtensionsTypeIsLookedUpOnce) {
    const QString archive = browsertest::freshFolder("types") + "/many.zip";
    QList<browsertest::Entry> entries;
    // Odd numbers become txt and even ones png, so f0.png, f1.txt and so on give 20 files of each
    // type.
    for (int i = 0; i < 40; ++i)
        entries << browsertest::file(QStringLiteral("f%1.%2").arg(i).arg(i % 2 ? "txt" : "png"), 1);
    // Two names without an extension share the empty key, so the single lookup is also checked for
    // that case.
    entries << browsertest::file("plain", 1) << browsertest::file("other", 1);
    ASSERT_TRUE(browsertest::writeZip(archive, entries));

    PageWindow window;
    QHash<QString, int> lookups;
    // Installed before the archive is shown, so that no lookup goes uncounted. It passes the path
    // on to the usual function, so the texts stay the same.
    window.page().outlineModel()->setTypeLookup([&](const QString& path) {
        ++lookups[pathExtension(path)];
        return fileTypeDescription(path);
    });
    ASSERT_TRUE(window.show(archive));
    window.page().outlineView()->grab(); // paints every visible row
    // Asks for the texts of the listed rows again, including those the painting did not reach. The
    // counts must still be one for each extension.
    for (const QString& name : window.names())
        window.rowTexts(name);
    EXPECT_EQ(lookups, (QHash<QString, int>{{"txt", 1}, {"png", 1}, {"", 1}}));
}

// A click on one header and the state it must lead to. The order of the rows in the table matters,
// since the page keeps its sorting from one click to the next.
struct HeaderClick {
    const char* column;
    QStringList order;
    Qt::SortOrder indicator;
};

TEST(BrowsePage, headerClicksSortThroughTheSorterAndTheIndicatorFollowsIt) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    QHeaderView* header = window.page().outlineView()->header();
    // The first click on a column sorts it descending and the next one on the same column turns it
    // round. Moving to "name" starts descending again, although size was ascending. Names compare
    // with upper case below lower case, which is why C.zip comes after a.png in the descending
    // order.
    const HeaderClick clicks[] = {
        {"size", {"C.zip", "b.txt", "docs", "a.png", "empty"}, Qt::DescendingOrder},
        {"size", {"empty", "a.png", "docs", "b.txt", "C.zip"}, Qt::AscendingOrder},
        {"name", {"empty", "docs", "b.txt", "a.png", "C.zip"}, Qt::DescendingOrder},
    };
    for (const HeaderClick& click : clicks) {
        window.clickHeader(click.column);
        EXPECT_EQ(window.names(), click.order) << click.column;
        // The section is looked up by identifier, so the check holds if the columns are
        // rearranged.
        EXPECT_EQ(header->sortIndicatorSection(),
                  OrdaneOutlineModel::columnIdentifiers().indexOf(click.column));
        EXPECT_EQ(header->sortIndicatorOrder(), click.indicator) << click.column;
    }
    // The order lasts across folders.
    window.doubleClick("docs");
    // Still descending by name, with Report.PDF last because of its capital letter. The ".." row
    // takes no part in the sorting and stays first.
    EXPECT_EQ(window.names(), (QStringList{"..", "readme.txt", "inner", "export", "Report.PDF"}));
}

TEST(BrowsePage, equalKeysKeepArchiveOrder) {
    const QString archive = browsertest::freshFolder("ties") + "/ties.zip";
    ASSERT_TRUE(browsertest::writeZip(archive, {browsertest::file("m", 7), browsertest::file("z", 7),
                                                browsertest::file("a", 9), browsertest::file("k", 7)}));
    PageWindow window;
    ASSERT_TRUE(window.show(archive));
    window.clickHeader("size");
    // Only "a" has 9 bytes, so it comes first. The three 7-byte files keep the order in which they
    // were written: m, z, k.
    EXPECT_EQ(window.names(), (QStringList{"a", "m", "z", "k"}));
    window.clickHeader("size");
    // Only "a" moves. Reversing the finished list would give k, z, m, a, so the ascending order
    // has to be a stable sort of its own.
    EXPECT_EQ(window.names(), (QStringList{"m", "z", "k", "a"}));
}

// A search in one folder. The texts are entered one after the other and only the final list is
// compared.
struct SearchCase {
    const char* name;
    QStringList folders; // entered first
    QStringList typed;   // typed in turn
    QStringList shown;
};

TEST(BrowsePage, searchNarrowsTheFolderShownByName) {
    // The ".." row is exempt from the search: "RT" in docs matches Report.PDF and export, and the
    // parent row stays above them.
    const SearchCase cases[] = {
        {"case does not matter", {"docs"}, {"RT"}, {"..", "Report.PDF", "export"}},
        {"a letter less widens again",
         {"docs"},
         {"RT", "R"},
         {"..", "Report.PDF", "export", "readme.txt", "inner"}},
        {"no descent into subfolders", {}, {"deep"}, {}},
        {"folders match by their own name", {}, {"DOC"}, {"docs"}},
        {"clearing the field ends the search", {}, {"png", ""}, {"docs", "empty", "b.txt", "a.png", "C.zip"}},
    };
    for (const SearchCase& search : cases) {
        SCOPED_TRACE(search.name);
        // A new window for each case, so that no folder or search text carries over.
        PageWindow window;
        ASSERT_TRUE(window.show(browsertest::standardArchive()));
        for (const QString& folder : search.folders)
            window.doubleClick(folder);
        // Each text replaces the one before. After "RT", the shorter "R" must search the whole
        // folder again, since readme.txt and inner were not among the earlier matches.
        for (const QString& text : search.typed)
            window.typeSearch(text);
        EXPECT_EQ(window.names(), search.shown);
    }
}

TEST(BrowsePage, aSearchStaysWhileTheUserMovesBetweenFolders) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    // In the root only docs contains an "o", so it stays listed and can be opened. Inside, the
    // same text leaves Report.PDF and export.
    window.typeSearch("o");
    window.doubleClick("docs");
    EXPECT_EQ(window.names(), (QStringList{"..", "Report.PDF", "export"}));
    window.typeSearch("xyz");
    EXPECT_EQ(window.names(), (QStringList{".."}));
    window.doubleClick("..");
    // "xyz" still applies after going up, and the root has no parent row, so the list is empty.
    EXPECT_EQ(window.names(), QStringList{});
    window.typeSearch("");
    // Going up through ".." leaves a forward step, which leads back into docs. The search was
    // cleared before, so the whole folder is listed.
    window.page().headView()->forward_clickWithSender();
    EXPECT_EQ(window.names(), (QStringList{"..", "Report.PDF", "export", "readme.txt", "inner"}));
}

TEST(BrowsePage, sortingWhileSearchingOrdersTheMatchesAndEndingTheSearchKeepsTheOrder) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    // A dot appears in the three file names but not in docs or empty, so the sort below runs on
    // the matches alone.
    window.typeSearch(".");
    window.clickHeader("size");
    EXPECT_EQ(window.names(), (QStringList{"C.zip", "b.txt", "a.png"}));
    window.typeSearch("");
    // docs returns between b.txt and a.png, its place by size, so the order applies to the whole
    // folder and not just to the rows that were visible when the header was clicked.
    EXPECT_EQ(window.names(), (QStringList{"C.zip", "b.txt", "docs", "a.png", "empty"}));
}

TEST(BrowsePage, theSelectionFollowsItsEntriesAcrossSortingAndSearching) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    // These are rows 2 and 4 now and become rows 1 and 0 after the sort, so a selection kept by
    // row number would end up on other entries.
    window.select({"b.txt", "C.zip"});
    window.clickHeader("size");
    ASSERT_EQ(window.names(), (QStringList{"C.zip", "b.txt", "docs", "a.png", "empty"}));
    EXPECT_EQ(window.selectedNames(), (QStringList{"C.zip", "b.txt"}));

    // Hides C.zip, which thereby leaves the selection, while b.txt stays selected.
    window.typeSearch("b");
    EXPECT_EQ(window.selectedNames(), (QStringList{"b.txt"}));
    window.typeSearch("");
    // What the search hid is not selected again behind the user's back.
    EXPECT_EQ(window.selectedNames(), (QStringList{"b.txt"}));
}

TEST(BrowsePage, selectedItemsLeavesTheParentRowOut) {
    PageWindow window;
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    window.doubleClick("docs");
    window.select({"..", "readme.txt", "export"});
    // The names come back in the order of the list, not in the order they were selected, so export
    // precedes readme.txt.
    EXPECT_EQ(window.selectedNames(), (QStringList{"export", "readme.txt"}));
    // With only the parent row selected, the list has a selection but the page reports no items.
    // Code that acts on the selected items has to expect an empty list here.
    window.select({".."});
    EXPECT_TRUE(window.page().selectedItems().isEmpty());
}
