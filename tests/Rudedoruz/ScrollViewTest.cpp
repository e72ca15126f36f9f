/*
 * Drives scroll views and an outline view as real widgets, with Qt events built by hand. The drag
 * test sends a fixed series of events to a view's viewport, then compares the accept state left on
 * those events with the calls a recording delegate logged. The scroller tests run the event loop
 * before they read geometry or opacity, because layout and fades progress there. Delegates and
 * models are declared before the views that point to them, so they are destroyed after them.
 */
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSOutlineViewExt.h"
#include "Rudedoruz/NSScrollViewExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/OverlayScrollView.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace rdz;

namespace {

// Gives the two answers it was built with and logs the calls in order, so a test can compare the
// whole conversation at once.
class RecordingDelegate : public NSScrollViewDragDelegate {
public:
    RecordingDelegate(Qt::DropAction enter, bool take, bool* gone = nullptr)
        : enter_(enter)
        , take_(take)
        , gone_(gone) {}
    // The flag is written through a raw pointer, so it has to outlive the delegate; null means
    // nobody asks.
    ~RecordingDelegate() override {
        if (gone_)
            *gone_ = true;
    }
    Qt::DropAction dragEnter(QDropEvent*) override {
        calls << "enter";
        return enter_;
    }
    void dragExit(QDragLeaveEvent*) override { calls << "exit"; }
    // The URLs are copied out during the call because the mime data lives on dragFileOnto's stack
    // and is gone when the test compares them.
    bool performDragOperation(QDropEvent* info) override {
        calls << "drop";
        dropped = info->mimeData()->urls();
        return take_;
    }
    QStringList calls;
    QList<QUrl> dropped;

private:
    Qt::DropAction enter_;
    bool take_;
    bool* gone_;
};

// Holds the outcome of the first enter and of the drop. The second enter is seen only through the
// delegate's calls.
struct DragResult {
    bool enterAccepted;
    Qt::DropAction enterAction;
    bool dropAccepted;
};

// Drags a file over the view's content, out again, back in and drops it.
DragResult dragFileOnto(NSScrollViewEx* view) {
    // The events keep just a pointer to this object, so it must live until the last one has been
    // sent.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/backup.zip")});
    const QPoint at(20, 20);
    // Both actions are offered, so a delegate may answer with either one.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handlers have run, which is why the event's own accept state can
    // be read as the answer.
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view->viewport(), &leave);
    QDragEnterEvent again(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &again);
    QDropEvent drop(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    return {enter.isAccepted(), enter.dropAction(), drop.isAccepted()};
}

TEST(ScrollViewTest, DragsAreReportedToTheDelegateOrTakenByDefault) {
    struct Case {
        const char* name;
        bool overlay;
        // The pair holds dragEnter's answer, then performDragOperation's.
        std::optional<std::pair<Qt::DropAction, bool>> delegate; // answers, or no delegate
        DragResult expected;
        QStringList calls;
    };
    const QStringList all{"enter", "exit", "enter", "drop"};
    // With IgnoreAction the first enter is refused, so the leave that follows is not reported; the
    // second enter is asked and refused again, and the drop is not reported either. That leaves
    // "enter", "enter". Rows without a delegate expect genericOperation, and their empty call list
    // is not compared.
    const Case cases[] = {
        {"no delegate", false, std::nullopt, {true, NSScrollViewEx::genericOperation, true}, {}},
        {"overlay, no delegate", true, std::nullopt, {true, NSScrollViewEx::genericOperation, true}, {}},
        {"taking delegate", false, std::pair{Qt::MoveAction, true}, {true, Qt::MoveAction, true}, all},
        {"refusing drop", false, std::pair{Qt::CopyAction, false}, {true, Qt::CopyAction, false}, all},
        {"overlay, refusing drop",
         true,
         std::pair{Qt::CopyAction, false},
         {true, Qt::CopyAction, false},
         all},
        // A refused drag hears nothing more from the window system.
        {"refusing drag",
         false,
         std::pair{Qt::IgnoreAction, true},
         {false, Qt::CopyAction, false},
         {"enter", "enter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RecordingDelegate> delegate;
        if (c.delegate)
            delegate = std::make_unique<RecordingDelegate>(c.delegate->first, c.delegate->second);
        std::unique_ptr<NSScrollViewEx> view(c.overlay ? new OverlayScrollView : new NSScrollViewEx);
        view->setDelegate(delegate.get());
        // Qt delivers a drag enter only to a widget that accepts drops.
        view->viewport()->setAcceptDrops(true);

        const DragResult result = dragFileOnto(view.get());
        EXPECT_EQ(result.enterAccepted, c.expected.enterAccepted);
        // A refused enter has no meaningful action, so the one written in its row is not compared.
        if (result.enterAccepted) {
            EXPECT_EQ(result.enterAction, c.expected.enterAction);
        }
        EXPECT_EQ(result.dropAccepted, c.expected.dropAccepted);
        if (delegate) {
            EXPECT_EQ(delegate->calls, c.calls);
            if (c.calls.contains("drop")) {
                EXPECT_EQ(delegate->dropped, QList<QUrl>{QUrl::fromLocalFile("/tmp/backup.zip")});
            }
        }
    }
}

TEST(ScrollViewTest, FactoryMakesAPlainScrollViewThatDoesNotOwnItsDelegate) {
    bool delegateGone = false;
    RecordingDelegate delegate(Qt::CopyAction, true, &delegateGone);
    auto* document = new QWidget;
    // Taller than the 200-pixel view below, so the vertical bar has something to scroll.
    document->setMinimumHeight(1000);
    {
        // The inner scope destroys the view while the delegate still exists; the flag read
        // afterwards shows whether the view deleted it.
        std::unique_ptr<NSScrollViewEx> view(NSScrollViewExt::makeScrollView(document, &delegate));
        EXPECT_EQ(qobject_cast<OverlayScrollView*>(view.get()), nullptr);
        EXPECT_EQ(view->delegate(), &delegate);
        EXPECT_EQ(view->widget(), document);
        EXPECT_FALSE(NSViewExt::translatesAutoresizingMaskIntoConstraints(view.get()));
        EXPECT_NE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(view->autoFillBackground());
        EXPECT_FALSE(view->viewport()->autoFillBackground());

        view->resize(300, 200);
        view->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(document->width(), view->viewport()->width()) << "the content keeps the full width";
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    }
    EXPECT_FALSE(delegateGone);

    // A tree view has scroll bars of its own, so the outer bar is switched off and the list's bar
    // is left usable.
    auto* list = new QTreeView;
    std::unique_ptr<NSScrollViewEx> listView(NSScrollViewExt::makeScrollView(list, nullptr));
    EXPECT_EQ(listView->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the list scrolls itself";
    EXPECT_NE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ScrollViewTest, OverlayScrollerLiesOverTheRightEdgeAboveTheContent) {
    OverlayScrollView view;
    auto* document = new QWidget;
    document->setMinimumHeight(1000);
    view.setWidgetResizable(true);
    view.setWidget(document);
    view.setFrameShape(QFrame::NoFrame);
    view.setOverlayScroller(new OverlayScroller);
    view.resize(300, 200);
    view.show();
    new QWidget(&view); // a later sibling must not cover the scroller
    // The second resize comes after the sibling was added, so the checks below see the scroller
    // placed and stacked anew, not as first shown.
    view.resize(320, 240);
    QCoreApplication::processEvents();

    OverlayScroller* scroller = view.overlayScroller();
    const int width = scroller->width();
    EXPECT_GT(width, 0);
    // Flush with the right edge and as high as the view: a scroller 12 wide would start at x =
    // 308.
    EXPECT_EQ(scroller->geometry(), QRect(320 - width, 0, width, 240));
    EXPECT_EQ(view.viewport()->width(), 320) << "the clip view spans the full width";
    // Qt keeps sibling widgets in stacking order, so the last child is the topmost one.
    EXPECT_EQ(view.children().last(), scroller);
    EXPECT_EQ(scroller->maximum(), view.verticalScrollBar()->maximum());
    // The scroller takes its range from the view's own bar, and a move of the scroller goes back
    // to that bar.
    scroller->setValue(50);
    EXPECT_EQ(view.verticalScrollBar()->value(), 50);
}

TEST(ScrollViewTest, OverlayScrollerShowsWhileScrollingAndFadesAfterThePause) {
    OverlayScroller scroller;
    scroller.setRange(0, 100);
    scroller.resize(12, 200);
    scroller.show();
    EXPECT_EQ(scroller.alphaValue(), 0.0);

    QElapsedTimer clock;
    // Scrolling again before the pause has run out must keep the fade pending. The clock restarts
    // with each value, so in the end it measures from the last scroll.
    for (int value : {10, 20, 30}) {
        scroller.setValue(value);
        clock.start();
        EXPECT_TRUE(scroller.isFadeOutPending());
        EXPECT_EQ(scroller.fadeOutInterval(), 1500);
        EXPECT_TRUE(testsupport::waitUntil([&] { return scroller.alphaValue() > 0.9; }, 1000));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return scroller.alphaValue() == 0.0; }, 4000));
    EXPECT_GE(clock.elapsed(), 1500) << "the fade starts only after the pause";

    // Pointer entry shows it and cancels a pending fade; leaving fades at once.
    scroller.setValue(40);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&scroller, &enter);
    EXPECT_FALSE(scroller.isFadeOutPending());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&scroller, &leave);
    // The limit of 1000 ms is shorter than the 1500 ms pause, so this passes only if leaving skips
    // the pause.
    ASSERT_TRUE(testsupport::waitUntil([&] { return scroller.alphaValue() == 0.0; }, 1000));
}

TEST(ScrollViewTest, TableColumnAndOutlineViewFromTheFactories) {
    QStandardItemModel model(0, 2);
    QStyledItemDelegate delegate;
    std::unique_ptr<QTreeView> outline(NSOutlineViewExt::makeOutlineView(&delegate, &model));
    EXPECT_EQ(outline->model(), &model);
    EXPECT_EQ(outline->itemDelegate(), &delegate);
    // The base colour is white but almost fully transparent. Alpha is stored in steps, so 0.001
    // comes back slightly off and needs a tolerance; rgb() ignores alpha, which lets the next
    // check look at the colour alone.
    EXPECT_NEAR(outline->palette().color(QPalette::Base).alphaF(), 0.001, 1e-4);
    EXPECT_EQ(outline->palette().color(QPalette::Base).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(outline->header()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(outline->header()->sectionResizeMode(1), QHeaderView::Interactive);

    const NSTableColumn column = NSOutlineViewExt::makeTableColumn("Name", "name", 300);
    // Column 1 is the interactive one, so a width of 300 can stay; the header would compute the
    // width of the stretched column 0 itself.
    column.applyTo(outline.get(), 1);
    EXPECT_EQ(column.identifier, "name");
    EXPECT_EQ(outline->header()->sectionSize(1), 300);
    EXPECT_EQ(outline->header()->font(), NSFontExt::appFont(13));
    EXPECT_EQ(outline->header()->font().weight(), QFont::Normal);
    EXPECT_TRUE(outline->header()->defaultAlignment() & Qt::AlignLeft);
    EXPECT_FALSE(outline->header()->highlightSections());
    // The title is stored in the model's header data, not in the view.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
}

} // namespace
