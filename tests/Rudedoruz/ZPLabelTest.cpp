/*
 * Checks how the label takes a new text: at once when the second argument of setStringValue is
 * false, or through a fade out and back in when it is true. The third argument is the length of
 * the whole fade in seconds. The tests inspect the animation through runningFade(), which is null
 * while none runs, and let time pass with waitUntil.
 */
#include "Rudedoruz/ZPLabel.h"

#include "tests/support/TestSupport.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <gtest/gtest.h>

using rdz::ZPLabel;

namespace {

TEST(ZPLabelTest, IsAPlainReadOnlyLabel) {
    ZPLabel label;
    EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(label.autoFillBackground());
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
}

TEST(ZPLabelTest, SameTextDoesNothingAnimatedOrNot) {
    for (bool animated : {false, true}) {
        ZPLabel label;
        label.setStringValue("Parsing the archive...", false, 0);
        label.setStringValue("Parsing the archive...", animated, 0.6);
        EXPECT_EQ(label.runningFade(), nullptr);
        EXPECT_EQ(label.alphaValue(), 1.0);
    }
}

TEST(ZPLabelTest, AnimatedChangeFadesOutSwapsAndFadesIn) {
    ZPLabel label;
    label.setStringValue("old", false, 0);
    label.setStringValue("new", true, 0.6);

    // The 0.6 seconds are shared equally, 300 ms down to opacity 0 and 300 ms back up to 1.
    QSequentialAnimationGroup* fade = label.runningFade();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->animationCount(), 2);
    auto* out = qobject_cast<QPropertyAnimation*>(fade->animationAt(0));
    auto* in = qobject_cast<QPropertyAnimation*>(fade->animationAt(1));
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->duration(), 300);
    EXPECT_EQ(out->endValue().toDouble(), 0.0);
    EXPECT_EQ(in->duration(), 300);
    EXPECT_EQ(in->endValue().toDouble(), 1.0);
    // Ease-out first (fast start), ease-in second (slow start).
    EXPECT_GT(out->easingCurve().valueForProgress(0.25), 0.25);
    EXPECT_LT(in->easingCurve().valueForProgress(0.25), 0.25);
    EXPECT_EQ(label.text(), "old") << "the text changes only once faded out";

    ASSERT_TRUE(testsupport::waitUntil([&] { return label.text() == "new"; }, 2000));
    // The swap happens at opacity 0, but polling may notice it slightly late, so the check allows
    // for the slow start of the fade-in.
    EXPECT_LT(label.alphaValue(), 0.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !label.runningFade(); }, 2000));
    EXPECT_EQ(label.alphaValue(), 1.0);

    // Without animation the duration of 0.6 plays no part, so the text is compared without
    // waiting.
    label.setStringValue("now", false, 0.6);
    EXPECT_EQ(label.text(), "now");
}

TEST(ZPLabelTest, NewerTextWinsOverARunningFade) {
    ZPLabel label;
    label.setStringValue("first", true, 0.4);
    label.setStringValue("second", false, 0);
    EXPECT_EQ(label.text(), "second");
    EXPECT_EQ(label.alphaValue(), 1.0);
    // The condition is never true, so this simply waits 500 ms, longer than the whole 400 ms fade.
    testsupport::waitUntil([] { return false; }, 500);
    EXPECT_EQ(label.text(), "second") << "the stopped fade must not bring its text back";
}

} // namespace
