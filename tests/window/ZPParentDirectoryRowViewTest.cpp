#include "Kelvra/window/ZPParentDirectoryRowView.h"

#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <memory>

namespace {

TEST(ZPParentDirectoryRowView, folderIconAndTextSitAtTheirPlacesCentredOnTheRow) {
    std::unique_ptr<ZPParentDirectoryRowView> row(
        rdz::NSViewExt::initIsAutoResize<ZPParentDirectoryRowView>(false));
    EXPECT_TRUE(row->title().isEmpty());
    row->resize(300, 30);
    row->show(); // hidden widgets get their resize only when shown
    row->setTitle("..");
    EXPECT_EQ(row->lbTitle->text(), "..");
    EXPECT_EQ(row->icon->geometry(), QRect(20, 3, 24, 24));
    EXPECT_FALSE(row->icon->pixmap().isNull());
    EXPECT_EQ(row->lbTitle->x(), 20 + 24 + 6);
    EXPECT_NEAR(row->lbTitle->geometry().center().y() + 0.5, 15, 1);
    // Both stay centred when the row changes height.
    row->resize(300, 50);
    EXPECT_EQ(row->icon->geometry(), QRect(20, 13, 24, 24));
    EXPECT_NEAR(row->lbTitle->geometry().center().y() + 0.5, 25, 1);
}

// The ".." text must be drawn in strokes a reader can see, not the hairlines of an
// extra-light face.
TEST(ZPParentDirectoryRowView, parentRowTextIsDrawnInDarkStrokes) {
    std::unique_ptr<ZPParentDirectoryRowView> row(
        rdz::NSViewExt::initIsAutoResize<ZPParentDirectoryRowView>(false));
    row->setPalette(QPalette(QColor(0xef, 0xef, 0xef), Qt::white));
    row->resize(300, 32);
    row->show();
    row->setTitle("..");
    const QImage image = row->grab().toImage();
    const QRect text(row->lbTitle->geometry().topLeft() * image.devicePixelRatio(),
                     row->lbTitle->size() * image.devicePixelRatio());
    int darkPixels = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            darkPixels += image.pixelColor(x, y).lightness() < 110;
    EXPECT_GE(darkPixels, 4);
}

} // namespace
