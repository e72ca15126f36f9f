/*
 * Checks the helpers around QWidget: creation hooks, layer flags, recolouring when dark mode
 * flips, the shake animation and the app fonts. The init functions of NSViewExt build a view, and
 * HookedView records which hooks that sets off and in what order. The appearance is shared by the
 * whole process, so the test that overrides it clears the override at its end.
 */
#include "Rudedoruz/BaseView.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include "Platform/Ui/Appearance.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <memory>

using namespace rdz;

namespace {

// Records the hook calls so that tests can check their order and count. A virtual call made inside
// a base constructor would not reach these overrides, so the hooks have to run after the object is
// fully built.
class HookedView : public BaseView {
public:
    QStringList calls;
    int layerUpdates = 0;

protected:
    void addSubViews() override { calls << "addSubViews"; }
    void addConstraints() override { calls << "addConstraints"; }
    void updateLayer() override {
        ++layerUpdates;
        // The colour depends on the appearance at the time of the call, so it shows whether the
        // hook ran again after a flip.
        NSViewExt::setLayerBackgroundColor(this, NSApplicationExt::isDark() ? Qt::black : Qt::white);
    }
};

TEST(BaseViewTest, HooksRunOnceSubviewsFirstAndTheFlagIsKept) {
    // Both values are needed: true is also what a plain widget reports, so only false proves that
    // the argument is stored.
    for (bool autoResize : {false, true}) {
        SCOPED_TRACE(autoResize);
        std::unique_ptr<HookedView> view(NSViewExt::initIsAutoResize<HookedView>(autoResize));
        EXPECT_EQ(view->calls, (QStringList{"addSubViews", "addConstraints"}));
        EXPECT_TRUE(NSViewExt::wantsLayer(view.get()));
        EXPECT_EQ(NSViewExt::translatesAutoresizingMaskIntoConstraints(view.get()), autoResize);
    }
    QWidget plain;
    EXPECT_TRUE(NSViewExt::translatesAutoresizingMaskIntoConstraints(&plain)) << "the default";
    EXPECT_FALSE(NSViewExt::wantsLayer(&plain));
}

TEST(BaseViewTest, ViewMadeWithAParentBecomesItsTopmostChild) {
    QWidget parent;
    auto* first = new QWidget(&parent);
    auto* label = NSViewExt::initParent<ZPLabel>(&parent, false);
    EXPECT_EQ(label->parentWidget(), &parent);
    // Qt appends a new child to children() and draws later siblings over earlier ones, so the last
    // child is the topmost.
    EXPECT_EQ(parent.children().last(), label);
    EXPECT_NE(first, label);
    EXPECT_FALSE(NSViewExt::translatesAutoresizingMaskIntoConstraints(label));
    // The parent is not shown, so the label cannot be visible yet. Not being hidden means it will
    // appear together with the parent.
    EXPECT_FALSE(label->isHidden());
}

TEST(BaseViewTest, ColoursAreChosenAtCreationAndAgainOnEveryFlip) {
    platform::Appearance& appearance = platform::Appearance::shared();
    // Pins light mode first, so the expected colours do not depend on the machine.
    appearance.setOverride(false);
    std::unique_ptr<HookedView> view(NSViewExt::initIsAutoResize<HookedView>(false));
    EXPECT_EQ(view->layerUpdates, 1);
    EXPECT_EQ(NSViewExt::layerBackgroundColor(view.get()), QColor(Qt::white));

    appearance.setOverride(true);
    EXPECT_TRUE(NSApplicationExt::isDark());
    EXPECT_EQ(NSViewExt::layerBackgroundColor(view.get()), QColor(Qt::black));
    appearance.setOverride(true); // no flip, no update
    appearance.setOverride(false);
    // One update at creation, one for light to dark and one for dark to light make 3; the repeated
    // setOverride(true) adds none.
    EXPECT_EQ(view->layerUpdates, 3);
    EXPECT_EQ(NSViewExt::layerBackgroundColor(view.get()), QColor(Qt::white));
    // A failed EXPECT does not end the test, so this line is still reached and later tests start
    // without an override.
    appearance.setOverride(std::nullopt);
}

TEST(BaseViewTest, ShakeRunsTheNineOffsetsAndEndsInPlace) {
    QWidget window;
    auto* field = new QWidget(&window);
    field->setGeometry(40, 30, 100, 20);
    window.show();

    NSViewExt::shake(field);
    EXPECT_EQ(field->findChild<QVariantAnimation*>(), nullptr) << "a view without a layer stays still";

    NSViewExt::setWantsLayer(field, true);
    NSViewExt::shake(field);
    auto* shake = field->findChild<QVariantAnimation*>("shake");
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->duration(), 500);
    EXPECT_EQ(shake->easingCurve().type(), QEasingCurve::Linear);
    const QList<int> offsets{-10, 15, -10, 10, -5, 5, -5, 5, 0};
    const auto keys = shake->keyValues();
    // Has to be fatal, since the loop below indexes offsets by the number of keys.
    ASSERT_EQ(keys.size(), offsets.size());
    for (int i = 0; i < keys.size(); ++i) {
        // Nine keys have eight equal gaps: key 4 sits at 4 / 8.0 = 0.5, which is 250 ms into the
        // 500 ms run.
        EXPECT_DOUBLE_EQ(keys[i].first, i / 8.0);
        EXPECT_EQ(keys[i].second.toInt(), offsets[i]);
    }

    // A second shake while the first has the view off its place starts from the place.
    ASSERT_TRUE(testsupport::waitUntil([&] { return field->pos() != QPoint(40, 30); }, 2000));
    // Had the second shake taken the displaced position as its base, the view would end away from
    // (40, 30). One animation child means the two runs do not pile up.
    NSViewExt::shake(field);
    EXPECT_EQ(field->findChildren<QVariantAnimation*>().size(), 1);
    // The animation object going away is the sign that the shake is over; only then is the
    // position final.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field->findChild<QVariantAnimation*>(); }, 3000));
    EXPECT_EQ(field->pos(), QPoint(40, 30));
}

TEST(BaseViewTest, AppFontsAreSystemFontsInTheirWeights) {
    const struct {
        QFont font;
        QFont::Weight weight;
    } cases[] = {
        {NSFontExt::appFont(13), QFont::Normal},       {NSFontExt::appLightFont(13), QFont::Light},
        {NSFontExt::appMediumFont(13), QFont::Medium}, {NSFontExt::appSemiBoldFont(13), QFont::DemiBold},
        {NSFontExt::appBoldFont(13), QFont::Bold},
    };
    for (const auto& c : cases) {
        // Size and family are compared with the application font instead of fixed values, so the
        // test holds for whatever font the machine uses.
        EXPECT_DOUBLE_EQ(c.font.pointSizeF(), QApplication::font().pointSizeF());
        // Light falls back to regular where the family has no light face (NSFontExtTest).
        if (c.weight == QFont::Light)
            EXPECT_TRUE(c.font.weight() == QFont::Light || c.font.weight() == QFont::Normal)
                << c.font.weight();
        else
            EXPECT_EQ(c.font.weight(), c.weight);
        EXPECT_EQ(c.font.family(), QApplication::font().family());
    }
}

} // namespace
