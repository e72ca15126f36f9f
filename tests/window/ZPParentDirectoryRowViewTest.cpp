#include "Kelvra/window/ZPParentDirectoryRowView.h"

#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <gtest/gtest.h>

#include <QLabel>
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

} // namespace
