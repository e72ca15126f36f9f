/*
 * Checks a bar of four buttons with captions: the delegate call behind each click, the layout, the
 * colours in both appearances, growth with the font, and keyboard focus. The fixture cases use a
 * 640 by 80 view that starts in the light appearance. The font and keyboard cases build their own
 * bars, because one needs the font set first and the other needs a second widget that takes focus.
 * Clicks are observed through a delegate that appends the name of each call to a log owned by the
 * test.
 */
#include "Kelvra/window/FunctionView.h"

#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <memory>

namespace {

// Keeps a reference to the caller's log, so the entries can still be read after the delegate is
// destroyed. The log must outlive the delegate.
class RecordingDelegate : public FunctionViewDelegate {
public:
    explicit RecordingDelegate(QStringList& log)
        : log_(log) {}
    void chooseArchive() override { log_.append("chooseArchive"); }
    void showInformation() override { log_.append("showInformation"); }
    void chooseDestination() override { log_.append("chooseDestination"); }
    void testArchive() override { log_.append("testArchive"); }

private:
    QStringList& log_;
};

class FunctionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the view is built, so it starts light whatever the desktop prefers.
        platform::Appearance::shared().setOverride(false);
        view.reset(rdz::NSViewExt::initIsAutoResize<FunctionView>(false));
        view->resize(640, 80);
        view->show(); // hidden widgets get their resize only when shown
    }
    // The override sits in an object shared by the whole process, so it is cleared here to keep it
    // from reaching later tests.
    void TearDown() override { platform::Appearance::shared().setOverride(std::nullopt); }

    // Same order as captions(), so one index picks a button and its caption. The layout test
    // depends on that pairing.
    QList<QPushButton*> buttons() const {
        return {view->btnExtract, view->btnTest, view->btnInfo, view->btnOpen};
    }
    QList<rdz::ZPLabel*> captions() const {
        return {view->lbExtract, view->lbTest, view->lbInfo, view->lbOpen};
    }

    std::unique_ptr<FunctionView> view;
};

TEST_F(FunctionViewTest, eachButtonReachesExactlyItsOwnRequirement) {
    QStringList log;
    RecordingDelegate delegate(log);
    view->setDelegate(&delegate);
    const struct {
        QPushButton* button;
        const char* requirement;
    } cases[] = {{view->btnExtract, "chooseDestination"},
                 {view->btnTest, "testArchive"},
                 {view->btnInfo, "showInformation"},
                 {view->btnOpen, "chooseArchive"}};
    for (const auto& c : cases) {
        // Emptied for each button, so comparing the whole list also catches an extra call or one
        // left from the previous click.
        log.clear();
        c.button->click();
        EXPECT_EQ(log, QStringList{c.requirement});
    }
}

TEST_F(FunctionViewTest, clicksWithoutADelegateOrAfterItIsGoneDoNothing) {
    // No delegate has been set at this point, so this round covers the null case.
    for (QPushButton* button : buttons())
        button->click();
    QStringList log;
    auto delegate = std::make_unique<RecordingDelegate>(log);
    view->setDelegate(delegate.get());
    delegate.reset();
    // Nobody called setDelegate(nullptr): the view must notice the deletion by itself, or the
    // clicks below would reach a destroyed object.
    EXPECT_EQ(view->delegate(), nullptr);
    for (QPushButton* button : buttons())
        button->click();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(FunctionViewTest, buttonsReadExtractTestInfoOpenSpacedThirtyNineApartWithCaptionsBelow) {
    const QStringList expectedCaptions = {"Extract To", "Test", "Info", "Open"};
    // Accepts 33 as well as 34, since a position that falls on a half can land on either whole
    // pixel.
    EXPECT_NEAR(view->btnExtract->x(), 33.5, 0.5);
    for (int i = 0; i < 4; ++i) {
        const QRect button = buttons()[i]->geometry();
        const QRect caption = captions()[i]->geometry();
        EXPECT_EQ(captions()[i]->text(), expectedCaptions[i]);
        EXPECT_EQ(button.center().y(), view->btnExtract->geometry().center().y());
        if (i > 0) {
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. A button at x
            // 34 that is 32 wide has right() 65, so the next one must start at 66 + 39 = 105.
            EXPECT_EQ(button.left() - (buttons()[i - 1]->geometry().right() + 1), 39) << i;
        }
        // A caption is centred 2 points left of its button and overlaps its bottom edge; all
        // four captions share one line.
        EXPECT_NEAR(caption.center().x(), button.center().x() - 2, 1) << i;
        // bottom() + 1 is the first row below the button, and the - 1 is the overlap of one row.
        // For a button whose bottom() is 41, the caption starts at 41.
        EXPECT_EQ(caption.top(), button.bottom() + 1 - 1) << i;
        EXPECT_EQ(caption.top(), captions()[0]->y()) << i;
    }
    // The buttons sit 5 points above the bar's middle.
    EXPECT_NEAR(view->btnExtract->geometry().center().y() + 0.5, 80 / 2.0 - 5, 1);
    EXPECT_EQ(view->divider->geometry(), QRect(0, 0, 640, 1));
}

TEST_F(FunctionViewTest, coloursFollowTheAppearance) {
    // The view stays the same through all three rows, so the colours must change in place. The
    // last row repeats the first to cover the way back from light to dark.
    const struct {
        bool dark;
        QColor caption;
        QColor background;
    } cases[] = {{true, Qt::white, QColor("#1F1F24")},
                 {false, QColor("#070706"), QColor("#F7F6F6")},
                 {true, Qt::white, QColor("#1F1F24")}};
    for (const auto& c : cases) {
        platform::Appearance::shared().setOverride(c.dark);
        for (rdz::ZPLabel* caption : captions())
            EXPECT_EQ(caption->palette().color(QPalette::WindowText), c.caption) << c.dark;
        EXPECT_EQ(rdz::NSViewExt::layerBackgroundColor(view.get()), c.background) << c.dark;
        // The divider darkens the light bar and lightens the dark one, so it shows on both.
        const QColor divider = rdz::NSViewExt::layerBackgroundColor(view->divider);
        EXPECT_EQ(divider.lightness() > 127, c.dark) << c.dark;
        // A fully transparent colour still has a lightness, so the check above alone would accept
        // a divider that cannot be seen.
        EXPECT_GT(divider.alpha(), 0) << c.dark;
    }
}

// At a large desktop font the pictures grow with the captions, the bar with both, and no
// caption runs into the next one or past the bar.
TEST(FunctionViewFonts, picturesAndCaptionsGrowTogetherAndStayApartFromNineToFifteenPoints) {
    // Carries the picture size from one font size to the next. The sizes rise, so no step may
    // shrink the picture, though two may round to the same value. After the loop it holds the
    // 15-point size.
    int previousSide = 0;
    for (const int points : {9, 11, 15}) {
        SCOPED_TRACE(points);
        // Has to exist before the bar is built, so that the bar picks up this font. Being declared
        // first, it also outlives the bar in each pass.
        testsupport::ApplicationFontSize desktopFont(points);
        std::unique_ptr<FunctionView> bar(rdz::NSViewExt::initIsAutoResize<FunctionView>(false));
        bar->resize(640, qRound(rdz::NSFontExt::scaled(80)));
        bar->show();
        const QList<QPushButton*> buttons = {bar->btnExtract, bar->btnTest, bar->btnInfo, bar->btnOpen};
        const QList<rdz::ZPLabel*> captions = {bar->lbExtract, bar->lbTest, bar->lbInfo, bar->lbOpen};
        EXPECT_GE(bar->btnExtract->iconSize().width(), previousSide);
        previousSide = bar->btnExtract->iconSize().width();
        for (int i = 0; i < 4; ++i) {
            const QRect caption = captions[i]->geometry();
            // A caption at least as wide as its text is not cut off.
            EXPECT_GE(caption.width(), captions[i]->fontMetrics().horizontalAdvance(captions[i]->text()))
                << i;
            EXPECT_TRUE(bar->rect().contains(caption)) << i;
            EXPECT_TRUE(bar->rect().contains(buttons[i]->geometry())) << i;
            EXPECT_GE(buttons[i]->height(), buttons[i]->iconSize().height()) << i;
            if (i > 0) {
                // right() is the caption's last pixel, so at least four pixels stay free: with
                // right() at 100, the next caption starts at 105 or later.
                EXPECT_GT(caption.left(), captions[i - 1]->geometry().right() + 4) << i;
            }
        }
    }
    EXPECT_GT(previousSide, 32) << "a 15-point desktop makes the pictures larger";
}

// Tab walks the buttons in the order they read and Space presses the one it is on, which
// a ring shows; a click leaves the focus where it was.
TEST(FunctionViewKeyboard, tabReachesTheButtonsInReadingOrderAndTheFocusedOneIsRinged) {
    QWidget window;
    // The field is created before the bar and is the only other widget taking focus, so it comes
    // before Extract in the Tab order and is where the fifth Tab must wrap round to.
    auto* field = new QLineEdit(&window);
    field->setGeometry(0, 0, 100, 24);
    auto* bar = rdz::NSViewExt::initIsAutoResize<FunctionView>(false);
    bar->setParent(&window);
    bar->setGeometry(0, 30, 640, 80);
    QStringList log;
    RecordingDelegate delegate(log);
    bar->setDelegate(&delegate);
    window.resize(640, 110);
    window.show();
    window.activateWindow();
    // Without an active window, QApplication::focusWidget() can be null and the key clicks below
    // would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Taken while the field has the focus, so no button is ringed. It is the baseline for the
    // pixel comparison further down.
    const QImage unfocused = bar->grab().toImage();

    const QList<QPushButton*> order = {bar->btnExtract, bar->btnTest, bar->btnInfo, bar->btnOpen};
    for (QPushButton* expected : order) {
        // The key goes to whatever the previous step focused, so the walk follows the real chain
        // and a wrong stop shows at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field);

    bar->btnTest->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->btnTest, Qt::Key_Space);
    EXPECT_EQ(log, QStringList{"testArchive"});
    const QImage focused = bar->grab().toImage();
    // Counts the pixels that differ between the two pictures, each comparison adding 0 or 1. The
    // bar is not resized in between, so the same coordinates are valid in both.
    const auto changedPixels = [&](const QRect& area) {
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                changed += focused.pixel(x, y) != unfocused.pixel(x, y);
        return changed;
    };
    // Button and caption together, grown by 5 on each side to take in a ring drawn around them.
    const QRect test = bar->btnTest->geometry().united(bar->lbTest->geometry()).adjusted(-5, -5, 5, 5);
    const QRect info = bar->btnInfo->geometry().united(bar->lbInfo->geometry()).adjusted(-5, -5, 5, 5);
    // Width plus height is half the area's outline. An area of 60 by 70 needs more than 130
    // changed pixels, which a small mark in one place would not reach.
    EXPECT_GT(changedPixels(test), test.width() + test.height()) << "a ring round the focused button";
    EXPECT_EQ(changedPixels(info), 0);

    QTest::mouseClick(bar->btnOpen, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), bar->btnTest);
    EXPECT_EQ(log, (QStringList{"testArchive", "chooseArchive"}));
}

} // namespace
