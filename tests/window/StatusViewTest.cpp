/*
 * Builds a 500 by 32 status view for each test and reads its geometry, label text and grabbed
 * pixels. Light or dark comes from a shared appearance object, so setup pins it to light before
 * the view exists, tests switch it on the live view, and teardown lifts the override.
 */
#include "Kelvra/window/StatusView.h"

#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>

namespace {

class StatusViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Appearance::shared().setOverride(false);
        view.reset(rdz::NSViewExt::initIsAutoResize<StatusView>(false));
        view->resize(500, 32);
        view->show(); // hidden widgets get their resize only when shown
    }
    // The appearance object outlives the fixture, so an override left in place would carry over
    // into later tests.
    void TearDown() override { platform::Appearance::shared().setOverride(std::nullopt); }

    std::unique_ptr<StatusView> view;
};

TEST_F(StatusViewTest, showsItsTitleAtTheLeadingEdgeCentredAndReplacesIt) {
    EXPECT_TRUE(view->title().isEmpty());
    EXPECT_TRUE(view->lbTitle->text().isEmpty());
    // The null string comes last, so the loop also covers clearing a label that held text; Qt
    // compares null and empty strings as equal.
    for (const QString& title :
         {QString("Folder:1 Items: 3 Uncompressed: 12 KB Compressed: 4 KB"),
          QString("Folder:0 Items: 1 Uncompressed: 1 KB Compressed: 1 KB"), QString()}) {
        view->setTitle(title);
        EXPECT_EQ(view->title(), title);
        EXPECT_EQ(view->lbTitle->text(), title);
    }
    view->setTitle("Folder:2 Items: 5 Uncompressed: 1 MB Compressed: 300 KB");
    EXPECT_EQ(view->lbTitle->x(), 20);
    // QRect::center() rounds down on even heights: a label 16 high at y 8 covers rows 8 to 23 and
    // gives 15, hence the added half before comparing with 16, the middle of 32.
    EXPECT_NEAR(view->lbTitle->geometry().center().y() + 0.5, 16, 1);
    EXPECT_GE(view->lbTitle->width(), view->lbTitle->sizeHint().width());
}

TEST_F(StatusViewTest, dividerRunsAlongTheTopEdgeAndShowsInLightAndDark) {
    EXPECT_EQ(view->divider->geometry(), QRect(0, 0, 500, 1));
    for (const bool dark : {false, true}) {
        platform::Appearance::shared().setOverride(dark);
        const QImage image = view->grab().toImage();
        const QColor top = image.pixelColor(250, 0);
        const QColor below = image.pixelColor(250, 2);
        EXPECT_EQ(below, rdz::NSViewExt::layerBackgroundColor(view.get())) << dark;
        // The absolute difference lets the divider be lighter or darker than the background.
        EXPECT_GE(std::abs(top.lightness() - below.lightness()), 8) << dark;
    }
}

TEST_F(StatusViewTest, coloursFollowTheAppearance) {
    const struct {
        bool dark;
        QColor background;
        QColor text;
    } cases[] = {{true, QColor("#1F1F24"), Qt::white}, {false, QColor("#F9F9FD"), QColor("#666666")}};
    for (const auto& c : cases) {
        platform::Appearance::shared().setOverride(c.dark);
        EXPECT_EQ(rdz::NSViewExt::layerBackgroundColor(view.get()), c.background) << c.dark;
        EXPECT_EQ(view->lbTitle->palette().color(QPalette::WindowText), c.text) << c.dark;
    }
}

} // namespace
