/*
 * Checks the strip above the archive list, ArchiveView with its title button and search field, and
 * HeadView with its back and forward buttons. A title passes through displayTitle, which shortens
 * the name with truncateMiddle and puts the suffix behind it; setTitle shows the result on the
 * button and keeps the whole title as tooltip. The delegate and the path history belong to the
 * caller, and both views have to cope with their disappearance.
 */
#include "Kelvra/window/ArchiveView.h"

#include "Kelvra/window/GXGradientViewEx.h"
#include "Kelvra/window/HeadView.h"
#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Takes a string as unit because one visible character may need several UTF-16 units, which a
// single QChar cannot hold.
QString repeat(const QString& unit, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

const QString suffix = " - Compressed file";

struct Truncation {
    const char* name;
    QString input;
    QString expected;
};

class Chooser : public ArchiveViewDelegate {
public:
    void chooseArchive() override { ++calls; }
    int calls = 0;
};

} // namespace

TEST(ArchiveView, truncateMiddleCountsUserPerceivedCharacters) {
    const QString a = "a";
    const QString accented = QString("e") + QChar(0x0301);       // e and a combining acute: one character
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xA6"); // one character, two UTF-16 units
    // Up to 63 characters stay; longer names are cut to 63, with three dots counted in. A name of
    // 66 plus .zip keeps 56 + 3 + 4. The extension survives if it has at most 59 characters with
    // its dot, leaving 1 + 3 + 59. At 60 it is treated as ordinary text, and the first 60
    // characters of the name are kept.
    const Truncation cases[] = {
        {"63 characters stay", repeat(a, 63), repeat(a, 63)},
        {"64 without extension", repeat(a, 64), repeat(a, 60) + "..."},
        {"70 with zip", repeat(a, 66) + ".zip", repeat(a, 56) + "....zip"},
        {"an extension part of 60", repeat(a, 5) + "." + repeat("x", 59),
         repeat(a, 5) + "." + repeat("x", 54) + "..."},
        {"an extension part of 59 keeps it", repeat(a, 10) + "." + repeat("x", 58),
         a + "..." + "." + repeat("x", 58)},
        {"combining marks count once", repeat(accented, 63), repeat(accented, 63)},
        {"combining marks are never split", repeat(accented, 64), repeat(accented, 60) + "..."},
        {"emoji count once", repeat(emoji, 63), repeat(emoji, 63)},
        {"emoji are never split", repeat(emoji, 70) + ".zip", repeat(emoji, 56) + "....zip"},
    };
    for (const Truncation& truncation : cases)
        EXPECT_EQ(ArchiveView::truncateMiddle(truncation.input), truncation.expected) << truncation.name;
}

TEST(ArchiveView, displayTitleShortensTheNameAndAlwaysEndsWithTheSuffix) {
    // The suffix is taken off before the name is measured and does not count towards the 63
    // characters, nor is it added twice.
    const Truncation cases[] = {
        {"short title", "a.zip" + suffix, "a.zip" + suffix},
        {"long name", repeat("n", 66) + ".zip" + suffix, repeat("n", 56) + "....zip" + suffix},
        {"no suffix", "a.zip", "a.zip" + suffix},
        {"only the suffix", suffix, suffix},
    };
    for (const Truncation& truncation : cases)
        EXPECT_EQ(ArchiveView::displayTitle(truncation.input), truncation.expected) << truncation.name;
}

TEST(ArchiveView, theTitleButtonShowsTheShortTitleWithTheWholeTitleAsTooltip) {
    std::unique_ptr<ArchiveView> view(rdz::NSViewExt::initIsAutoResize<ArchiveView>(false));
    view->resize(1400, 32);
    EXPECT_EQ(view->btnTitle->text(), "Click open to select the archive file");
    EXPECT_EQ(view->btnTitle->toolTip(), "");

    const QString title = repeat("n", 66) + ".zip" + suffix;
    view->setTitle(title);
    EXPECT_EQ(view->btnTitle->text(), ArchiveView::displayTitle(title));
    EXPECT_EQ(view->btnTitle->toolTip(), title);
    view->setTitle("a.zip");
    EXPECT_EQ(view->btnTitle->text(), "a.zip" + suffix);
    EXPECT_EQ(view->btnTitle->toolTip(), "a.zip");

    // Never over the search field, which keeps its place at the trailing edge.
    view->resize(400, 32);
    view->setTitle(title);
    // The field ends at 380 and is 214 wide, so it starts at 166 and the button's last pixel may
    // be at 154 at most.
    EXPECT_LE(view->btnTitle->geometry().right() + 12, view->searchField->geometry().left());
    EXPECT_EQ(view->searchField->geometry().right() + 1, 400 - 20);
    EXPECT_EQ(view->searchField->width(), 214);
}

TEST(ArchiveView, theTitleButtonAsksTheDelegateWhileItLives) {
    std::unique_ptr<ArchiveView> view(rdz::NSViewExt::initIsAutoResize<ArchiveView>(false));
    auto chooser = std::make_unique<Chooser>();
    view->setDelegaet(chooser.get());
    view->btnTitle->click();
    EXPECT_EQ(chooser->calls, 1);
    // The view was given a plain pointer, yet it must notice that the delegate is destroyed and
    // not call it again.
    chooser.reset();
    view->btnTitle->click(); // no delegate left: nothing happens
    EXPECT_EQ(view->delegaet(), nullptr);
}

TEST(ArchiveView, theAppearanceChangesColoursButNotTheText) {
    std::unique_ptr<ArchiveView> view(rdz::NSViewExt::initIsAutoResize<ArchiveView>(false));
    view->setTitle("a.zip" + suffix);
    platform::Appearance::shared().setOverride(false);
    const QColor lightStart = view->mainView->startColor();
    const QString lightSheet = view->btnTitle->styleSheet();
    // The view restyles itself during this call, without an event loop. In the dark look the
    // gradient keeps its colour and changes its opacity alone.
    platform::Appearance::shared().setOverride(true);
    EXPECT_NE(view->btnTitle->styleSheet(), lightSheet);
    EXPECT_EQ(view->mainView->startColor().rgb(), lightStart.rgb());
    EXPECT_NEAR(view->mainView->startColor().alphaF(), 0.2, 0.01);
    EXPECT_EQ(view->btnTitle->text(), "a.zip" + suffix);
    // The override is shared by the process; without this, later tests would run in the dark look.
    platform::Appearance::shared().setOverride(std::nullopt);
}

TEST(HeadView, anEmptyHistoryShowsNoTitleAndTwoDisabledButtons) {
    auto controller = std::make_shared<ZPPathController>();
    std::unique_ptr<HeadView> head(rdz::NSViewExt::initIsAutoResize<HeadView>(false));
    head->pathDidChange(); // no controller yet: nothing changes
    // isHidden() is asked because the view itself is not shown, which would make isVisible() false
    // for any button.
    EXPECT_TRUE(head->btnBack->isHidden());
    head->setPathController(controller);
    head->pathDidChange();
    EXPECT_FALSE(head->btnBack->isHidden());
    EXPECT_FALSE(head->btnForward->isHidden());
    EXPECT_FALSE(head->btnBack->isEnabled());
    EXPECT_FALSE(head->btnForward->isEnabled());
    EXPECT_EQ(head->title(), "");
    // The history's owner is gone: the buttons do nothing.
    controller.reset();
    head->back_clickWithSender();
    head->forward_clickWithSender();
}
