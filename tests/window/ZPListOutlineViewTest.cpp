/*
 * Drives a tree view over a small two-level model with real mouse and key events, then reads back
 * cell rectangles, expansion, the current index and the right-click callback. The fixture expands
 * the tree once, and the tests rely on the entries staying visible, since their click points come
 * from the cells' rectangles.
 */
#include "Kelvra/window/ZPListOutlineView.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTest>

namespace {

// The browser's shape: one ".." row whose children are the folder's entries.
class OutlineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto* parentRow = new QStandardItem("..");
        for (const char* name : {"a.txt", "b", "c.png"})
            parentRow->appendRow({new QStandardItem(name), new QStandardItem("1 kB")});
        // The model takes ownership of the row here, and through it of the three entries, so
        // nothing needs deleting.
        model.appendRow({parentRow, new QStandardItem()});
        view.setModel(&model);
        view.resize(400, 300);
        view.setColumnWidth(0, 200);
        // Rows start collapsed, and visualRect() is empty for an entry under a collapsed parent,
        // so this has to follow setModel().
        view.expandAll();
    }

    QModelIndex parentRow() const { return model.index(0, 0); }
    QModelIndex entry(int row, int column = 0) const { return model.index(row, column, parentRow()); }
    QPoint centreOf(const QModelIndex& index) const { return view.visualRect(index).center(); }

    QStandardItemModel model;
    // Declared after the model, so the view is destroyed first and does not outlive the data it
    // shows.
    ZPListOutlineView view;
};

TEST_F(OutlineFixture, firstColumnCellsOfEveryLevelStartAtTheLeftEdgeAndSpanTheColumn) {
    for (const QModelIndex& index : {parentRow(), entry(0), entry(2)}) {
        const QRect frame = view.visualRect(index);
        EXPECT_EQ(frame.x(), 0);
        EXPECT_EQ(frame.width(), 200);
    }
    // Other columns keep the tree's own geometry, right after the first.
    EXPECT_EQ(view.visualRect(entry(1, 1)).x(), 200);
    // Both cells of an entry must share one top, so moving the first column to the left edge may
    // not shift it vertically.
    EXPECT_EQ(view.visualRect(entry(1)).y(), view.visualRect(entry(1, 1)).y());
}

TEST_F(OutlineFixture, theParentRowCannotBeFoldedByClicksOrKeys) {
    // Two pixels in is where a tree normally has the branch arrow of a top-level row, the spot
    // where a click would fold it.
    const QPoint nearLeftEdge(2, centreOf(parentRow()).y());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, nearLeftEdge);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, nearLeftEdge);
    view.setCurrentIndex(parentRow());
    // Left and Minus are the standard tree keys for collapsing the current row, which is why the
    // parent row is made current first.
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_TRUE(view.isExpanded(parentRow()));
    EXPECT_EQ(view.visualRect(entry(0)).x(), 0);
}

TEST_F(OutlineFixture, rightClickReportsOnceWithThePointInTheViewport) {
    int calls = 0;
    QPointF reportedPoint;
    QWidget* reportedView = nullptr;
    view.rightClick = [&](QPointF point, QWidget* in) {
        ++calls;
        reportedPoint = point;
        reportedView = in;
    };
    const QPoint press(100, centreOf(entry(1)).y());
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, press);
    // The release is sent too, so a callback fired on both press and release would count 2 and
    // fail.
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, press);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reportedPoint, QPointF(press));
    EXPECT_EQ(reportedView, view.viewport());
    // The tree's own handling ran first: the clicked row is selected when the menu opens.
    EXPECT_EQ(view.currentIndex(), entry(1));

    // A left click at the same point must leave the count at 1.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, press);
    EXPECT_EQ(calls, 1);
}

TEST_F(OutlineFixture, rightClickWithoutAClosureOnlySelects) {
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, centreOf(entry(2)));
    EXPECT_EQ(view.currentIndex(), entry(2));
}

} // namespace
