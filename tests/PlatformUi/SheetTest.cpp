/*
 * Checks the life of a sheet, a widget attached to a window by beginSheet() and released by
 * endSheet() or by any other way of closing it. Whatever ends the sheet, its completion must run
 * exactly once with the right code, and the sheet must then be hidden and detached. The fixture's
 * begin() records each completion's name and code in one list, so tests can check how many came,
 * with what code and in which order. Closing by the user is kept apart from closing by the
 * program, because a sheet may refuse the first or give it a code of its own.
 */
#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/WindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// What the window system sends when the user presses a window's close button.
void userClose(QWidget* widget) {
    QCloseEvent event;
    // The event goes to the native window's QWindow, not through QWidget::close(), so it takes the
    // path of a user's close. The widget must have been shown, as windowHandle() is null before
    // its native window exists.
    QCoreApplication::sendEvent(widget->windowHandle(), &event);
}

void pressEscape(QWidget* widget) {
    QTest::keyClick(widget, Qt::Key_Escape);
}

// A sheet's controller that ends its sheet with its own code when the window closes.
class SelfEndingController : public WindowController {
public:
    SelfEndingController(QWidget* window, int code)
        : WindowController(window)
        , code_(code) {}

protected:
    void windowWillClose() override {
        // The check for a parent limits this to a window that is attached as a sheet; one closing
        // on its own has no completion to answer.
        if (sheetParent(window()))
            endSheet(window(), code_);
    }

private:
    int code_;
};

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        window.show();
    }

    // Begins `sheet` over `parent` and records every code its completion gets.
    void begin(QWidget* parent, QWidget* sheet, QString name) {
        // The name is captured by value because the completion can run long after begin() has
        // returned.
        ASSERT_TRUE(beginSheet(parent, sheet, [this, name](int code) { ended.append({name, code}); }));
    }

    QWidget window;
    // Members are destroyed in reverse order, so this list goes before the window. A sheet
    // recorded here must therefore end before the fixture does, or its completion would write to a
    // dead list.
    QList<QPair<QString, int>> ended;
};

TEST_F(SheetTest, EachWayOfEndingReachesTheCompletionWithItsCode) {
    struct Case {
        const char* name;
        bool dialog;
        // May be empty, and calling an empty std::function throws, so it is tested before use. It
        // runs before the sheet begins.
        std::function<void(QWidget*)> prepare;
        std::function<void(QWidget*)> finish;
        int expected;
    };
    auto asDialog = [](QWidget* w) { return static_cast<QDialog*>(w); };
    // Without a code of its own, a sheet closed by the user, by the program or by hiding answers
    // Cancel; setUserCloseCode() replaces that, as with 3 and 7 here. Plain widgets are included
    // because they have no accept() or reject() for the sheet code to build on.
    const Case cases[] = {
        {"endSheet", true, {}, [](QWidget* s) { endSheet(s, 42); }, 42},
        {"accept", true, {}, [&](QWidget* s) { asDialog(s)->accept(); }, ModalResponse::OK},
        {"reject", true, {}, [&](QWidget* s) { asDialog(s)->reject(); }, ModalResponse::Cancel},
        {"done", true, {}, [&](QWidget* s) { asDialog(s)->done(5); }, 5},
        {"program close", true, {}, [](QWidget* s) { s->close(); }, ModalResponse::Cancel},
        {"user close", true, {}, userClose, ModalResponse::Cancel},
        {"escape", true, {}, pressEscape, ModalResponse::Cancel},
        {"user close, own code", true, [](QWidget* s) { setUserCloseCode(s, 3); }, userClose, 3},
        {"escape, own code", true, [](QWidget* s) { setUserCloseCode(s, 7); }, pressEscape, 7},
        {"widget endSheet", false, {}, [](QWidget* s) { endSheet(s, 1); }, 1},
        {"widget user close", false, {}, userClose, ModalResponse::Cancel},
        {"widget escape", false, {}, pressEscape, ModalResponse::Cancel},
        {"widget hidden", false, {}, [](QWidget* s) { s->hide(); }, ModalResponse::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        std::unique_ptr<QWidget> sheet(c.dialog ? new QDialog : new QWidget);
        sheet->resize(300, 100);
        if (c.prepare)
            c.prepare(sheet.get());
        begin(&window, sheet.get(), c.name);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheetParent(sheet.get()), &window);

        c.finish(sheet.get());

        // Exactly one entry shows both that the completion ran and that hiding the sheet
        // afterwards did not run it again.
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0].second, c.expected);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheetParent(sheet.get()), nullptr);
        EXPECT_TRUE(attachedSheets(&window).isEmpty());
    }
}

TEST_F(SheetTest, SheetEndsOnlyOnce) {
    QDialog sheet;
    QDialog never;
    int calls = 0;
    // By the time the completion runs, the sheet already counts as ended, so endSheet() returns
    // false in it and does not call it again.
    ASSERT_TRUE(beginSheet(&window, &sheet, [&](int code) {
        ++calls;
        // Ending again from inside the completion must not recurse.
        EXPECT_FALSE(endSheet(&sheet, code + 1));
    }));
    EXPECT_FALSE(beginSheet(&window, &sheet)) << "already attached";

    EXPECT_TRUE(endSheet(&sheet, 1));
    EXPECT_FALSE(endSheet(&sheet, 2));
    // Closing the dialog in the ordinary ways after its end must not reach the completion either.
    sheet.accept();
    sheet.close();
    EXPECT_FALSE(endSheet(&never, 1));
    EXPECT_EQ(calls, 1);

    // A sheet on a sheet that ends its parent from its own completion: the parent still
    // ends once, with the code it was ended with.
    QDialog outer;
    QDialog inner;
    begin(&window, &outer, "outer");
    ASSERT_TRUE(beginSheet(&outer, &inner, [&](int) { EXPECT_FALSE(endSheet(&outer, 5)); }));
    // Ending outer with 2 ends inner first. Inner's completion then tries to end outer with 5 and
    // is turned down, so the one recorded code is 2.
    EXPECT_TRUE(endSheet(&outer, 2));
    EXPECT_EQ(ended, (QList<QPair<QString, int>>{{"outer", 2}}));
}

TEST_F(SheetTest, RefusingSheetIgnoresTheUserButNotTheProgram) {
    QDialog sheet;
    setRefusesUserClose(&sheet, true);
    begin(&window, &sheet, "progress");

    // Neither the close button nor Escape may end, hide or detach the sheet while it refuses.
    userClose(&sheet);
    pressEscape(&sheet);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheetParent(&sheet), &window);
    EXPECT_TRUE(ended.isEmpty());

    // close() called by the program is not covered by the refusal, so code can still take the
    // sheet down.
    sheet.close();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].second, ModalResponse::Cancel);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SheetTest, EndingOrClosingAWindowEndsItsSheetsFirst) {
    struct Case {
        const char* name;
        std::function<void(QWidget* outer)> finish;
        int innerCode; // what the inner sheet's controller answers, or -1 for none
        int expectedInner;
        int expectedOuter;
    };
    // With -1 the inner sheet has a plain controller and gets Cancel when its parent goes. With 9
    // its controller ends it from windowWillClose(), and that code must win over the default. In
    // the last case one close travels through both levels: inner answers 9, then outer answers
    // Cancel.
    const Case cases[] = {
        {"end the outer sheet", [](QWidget* outer) { endSheet(outer, 1); }, -1, ModalResponse::Cancel, 1},
        {"close the outer sheet", [](QWidget* outer) { outer->close(); }, -1, ModalResponse::Cancel, 0},
        {"inner ends itself", [](QWidget* outer) { endSheet(outer, 1); }, 9, 9, 1},
        {"close the window", [this](QWidget*) { window.close(); }, 9, 9, ModalResponse::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        window.show();
        auto* outer = new QDialog;
        auto* inner = new QDialog;
        WindowController outerController(outer);
        // The self-ending controller has to be notified of the close before the inner sheet is
        // ended for it; otherwise its own code would come too late.
        std::unique_ptr<WindowController> innerController(
            c.innerCode < 0 ? new WindowController(inner) : new SelfEndingController(inner, c.innerCode));
        begin(&window, outer, "outer");
        begin(outer, inner, "inner");
        EXPECT_EQ(attachedSheets(outer), QList<QWidget*>{inner});

        c.finish(outer);

        // The order is part of the check: inner must be recorded before outer, so no sheet
        // outlasts the one it sits on.
        const QList<QPair<QString, int>> expected{{"inner", c.expectedInner}, {"outer", c.expectedOuter}};
        EXPECT_EQ(ended, expected);
        EXPECT_FALSE(inner->isVisible());
        EXPECT_FALSE(outer->isVisible());
    }
}

TEST_F(SheetTest, AttachedSheetIsAWindowModalChildUntilItEnds) {
    QDialog sheet;
    // Having no parent, and being a sheet on itself, are both refused with false, and the sheet
    // can still be begun afterwards.
    EXPECT_FALSE(beginSheet(nullptr, &sheet));
    EXPECT_FALSE(beginSheet(&window, &window));

    auto* child = new QWidget(&window);
    ASSERT_TRUE(beginSheet(child, &sheet)) << "a widget inside the window stands for its window";
    EXPECT_EQ(sheet.parentWidget(), &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    endSheet(&sheet, 1);
    // Events are processed before the parent and modality are checked, so the test allows the
    // sheet to be detached on a later turn of the loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.parentWidget(), nullptr);
    EXPECT_EQ(sheet.windowModality(), Qt::NonModal);
}

TEST_F(SheetTest, MessageBoxSheetIsCentredOnItsWindowAtItsShownSize) {
    // A message box works out its size only while it is being shown.
    QMessageBox box;
    box.setText(QStringLiteral("Set Kelvra as your default extractor for faster and simpler "
                               "decompression with a double-click."));
    box.addButton(QStringLiteral("Make default"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    window.move(0, 0);
    begin(&window, &box, QStringLiteral("box"));
    // Compares centres, which differ if the sheet was placed by a size it had before being shown.
    // Only the horizontal offset is held to a tolerance, of 3 pixels.
    const QPoint offset = box.geometry().center() - window.geometry().center();
    EXPECT_LE(std::abs(offset.x()), 3) << box.geometry().x() << " width " << box.width();
    EXPECT_GE(box.geometry().left(), window.geometry().left());
    endSheet(&box, 1);
}

TEST_F(SheetTest, DeletedSheetStillAnswersItsCompletion) {
    auto* sheet = new QWidget;
    setUserCloseCode(sheet, 4);
    begin(&window, sheet, "deleted");
    // Deleting the sheet counts as closing it, so the waiter gets the code set by
    // setUserCloseCode(), here 4.
    delete sheet;
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].second, 4);

    // A window deleted with a sheet on it takes the sheet along; the waiter still hears.
    auto* doomed = new QWidget;
    doomed->show();
    // The sheet becomes a child of the window it is attached to, so deleting the window deletes it
    // too. No code was set for it, so the answer is Cancel.
    begin(doomed, new QDialog, "with window");
    delete doomed;
    ASSERT_EQ(ended.size(), 2);
    EXPECT_EQ(ended[1].second, ModalResponse::Cancel);
}

TEST_F(SheetTest, CompletionCanBeginTheNextSheetOnTheSameWindow) {
    QDialog first;
    QDialog second;
    // The second sheet is begun while the first is still finishing, so the window must already
    // have let go of the first by the time its completion runs.
    ASSERT_TRUE(beginSheet(&window, &first, [&](int) { EXPECT_TRUE(beginSheet(&window, &second)); }));
    first.accept();
    // Only the second sheet may be listed, and it must stay visible: the rest of the first one's
    // ending must not touch it.
    EXPECT_EQ(attachedSheets(&window), QList<QWidget*>{&second});
    EXPECT_TRUE(second.isVisible());
    endSheet(&second, 0);
}

} // namespace
