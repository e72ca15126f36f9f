/*
 * Checks the archive information sheet: its texts, the two size bars, its layout, its colours in a
 * dark look and the ways to close it. Most tests build a description, hand it to the controller
 * with setDescriptions and call updateValues, which fills the labels and sizes the bars. They then
 * read the controller's widgets directly, for the most part without showing the window. The
 * controller does not keep the description alive, so a test has to hold it in a local variable
 * until updateValues has run.
 */
#include "Kelvra/window/ArchiveInformationWindowController.h"

#include "Kelvra/engine/ZPArchiveDescription.h"
#include "Kelvra/window/GXGradientView.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/ZPLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// Fills in everything the sheet shows except the solid flag, which stays at its default and is
// expected to read No. The caller has to keep the returned pointer, since the controller does not.
std::shared_ptr<ZPArchiveDescription> description(qint64 originalSize, qint64 compressSize) {
    auto d = std::make_shared<ZPArchiveDescription>();
    d->setPath("/a/b/c.zip");
    d->setModifyTime("2024-05-06 07:08:09");
    d->setOriginalSize(originalSize);
    d->setCompressSize(compressSize);
    d->setFileCount(12);
    d->setDirCount(3);
    d->setIsEncrypt(true);
    return d;
}

// Two sizes with the bar widths in pixels and the ratio text expected for them.
struct Sizes {
    qint64 originalSize;
    qint64 compressSize;
    int originalBar;
    int compressedBar;
    const char* ratio;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Sizes& s, std::ostream* os) {
    *os << s.originalSize << "/" << s.compressSize;
}

class ArchiveInformationSizes : public ::testing::TestWithParam<Sizes> {};

TEST_P(ArchiveInformationSizes, barsAndRatioCompareTheTwoSizes) {
    const Sizes& s = GetParam();
    ArchiveInformationWindowController controller;
    const auto d = description(s.originalSize, s.compressSize);
    controller.setDescriptions(d);
    controller.updateValues();
    EXPECT_EQ(controller.originalSizeView->width(), s.originalBar);
    EXPECT_EQ(controller.compressedSizeView->width(), s.compressedBar);
    EXPECT_EQ(controller.originalSizeView->height(), 12);
    EXPECT_EQ(controller.lbCompressRatioValue->text(), s.ratio);
    // The expected texts come from the same formatter, so these checks are about which size a
    // label shows and not about how a size is written.
    const QString original = rdz::Int64Ext::format2ByteCountString(s.originalSize);
    const QString compressed = rdz::Int64Ext::format2ByteCountString(s.compressSize);
    EXPECT_EQ(controller.lbOriginalValue->text(), original);
    EXPECT_EQ(controller.lbOriginal2Value->text(), original);
    EXPECT_EQ(controller.lbCompressValue->text(), compressed);
    EXPECT_EQ(controller.lbCompress2Value->text(), compressed);
}

// The larger size gets the full 180 pixels and the other its share: 50 of 200 gives 180 * 50 / 200
// = 45. A size of zero still gets a bar of 10, also when both are zero and there is nothing to
// divide by. The ratio is the part saved, 1 - 50 / 200 = 75.00%, and a dash stands where nothing
// was saved.
INSTANTIATE_TEST_SUITE_P(ArchiveInformationWindowController, ArchiveInformationSizes,
                         ::testing::Values(Sizes{200, 50, 180, 45, "75.00%"}, Sizes{50, 200, 45, 180, "-"},
                                           Sizes{100, 100, 180, 180, "-"}, Sizes{0, 0, 10, 10, "-"},
                                           Sizes{1000, 0, 180, 10, "100.00%"}, Sizes{0, 1000, 10, 180, "-"}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them to be unique, so the slash that PrintTo writes
                             // cannot be used here.
                             return "original" + std::to_string(info.param.originalSize) + "compressed" +
                                    std::to_string(info.param.compressSize);
                         });

TEST(ArchiveInformationWindowController, fillsNamePathCountsTimeAndFlags) {
    ArchiveInformationWindowController controller;
    const auto d = description(200, 50);
    controller.setDescriptions(d);
    controller.updateValues();
    EXPECT_EQ(controller.lbTitle->text(), "Archive Information");
    EXPECT_EQ(controller.lbModifyTimeKey->text(), "Modified time:");
    EXPECT_EQ(controller.lbFileNameValue->text(), "c.zip");
    EXPECT_EQ(controller.lbPathValue->text(), "/a/b/c.zip");
    EXPECT_EQ(controller.lbFileCountValue->text(), "12");
    EXPECT_EQ(controller.lbDirCountValue->text(), "3");
    EXPECT_EQ(controller.lbModifyTimeValue->text(), "2024-05-06 07:08:09");
    EXPECT_EQ(controller.lbEncryptValue->text(), "Yes");
    EXPECT_EQ(controller.lbSolidValue->text(), "No");
}

TEST(ArchiveInformationWindowController, longPathIsTruncatedInTheMiddle) {
    ArchiveInformationWindowController controller;
    const auto d = description(1, 1);
    // 110 characters, far wider than the 270 pixels allowed below. Where the cut falls depends on
    // the font, so the checks look at the start, the end and the ellipsis instead of a fixed text.
    const QString path = "/home/someone/" + QString(40, 'x') + "/" + QString(40, 'y') + "/archive.tar.gz";
    d->setPath(path);
    controller.setDescriptions(d);
    controller.updateValues();
    const QString shown = controller.lbPathValue->text();
    EXPECT_NE(shown, path);
    EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".tar.gz")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(controller.lbPathValue->fontMetrics().horizontalAdvance(shown), 270);
    // The value ends inside the sheet, clear of its right margin, and OK sits below the last row.
    EXPECT_LE(controller.lbPathValue->geometry().right() + 1, controller.window()->width() - 20);
    // A label can be narrower than the text in it, so the text's own width is checked as well as
    // the label's box.
    EXPECT_LE(controller.lbPathValue->x() + controller.lbPathValue->fontMetrics().horizontalAdvance(shown),
              controller.window()->width() - 20);
    EXPECT_GT(controller.btnOk->y(), controller.lbSolidValue->geometry().bottom());
}

// The sheet follows the look in force: in a dark look its background is the look's window
// colour and its text light, not a white sheet.
TEST(ArchiveInformationWindowController, sheetTakesTheDarkLooksWindowColourAndLightText) {
    // The palette belongs to the whole application and has to be put back at the end. The checks
    // in between are EXPECTs for that reason: a failing ASSERT would return early and leave later
    // tests in the dark look.
    const QPalette original = QApplication::palette();
    const QColor window(0x2a, 0x2e, 0x32);
    QPalette dark(QColor(0x31, 0x36, 0x3b), window);
    dark.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    QApplication::setPalette(dark);
    {
        ArchiveInformationWindowController controller;
        const auto d = description(200, 50);
        controller.setDescriptions(d);
        controller.updateValues();
        controller.window()->show();
        const QImage image = controller.window()->grab().toImage();
        EXPECT_EQ(image.pixelColor(QPoint(5, image.height() / 2)), window);
        for (QWidget* text :
             {static_cast<QWidget*>(controller.lbTitle), static_cast<QWidget*>(controller.lbPathKey),
              static_cast<QWidget*>(controller.lbPathValue), static_cast<QWidget*>(controller.lbSolidValue),
              static_cast<QWidget*>(controller.btnOk)}) {
            // Widget positions are in logical pixels and the grabbed image is in device pixels: at
            // a ratio of 2, a label at 10, 20 starts at 20, 40 in the image.
            const QRect area(text->mapTo(controller.window(), QPoint(0, 0)) * image.devicePixelRatio(),
                             text->size() * image.devicePixelRatio());
            // Glyph edges blend into the background, so the lightest pixel decides. The window
            // colour has a lightness of 46 and the text 252; dark text would leave nothing above
            // 170.
            int lightest = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    lightest = std::max(lightest, image.pixelColor(x, y).lightness());
            EXPECT_GT(lightest, 170) << text->metaObject()->className() << " at " << area.x() << ", "
                                     << area.y();
        }
    }
    QApplication::setPalette(original);
}

TEST(ArchiveInformationWindowController, goneDescriptionsLeaveEveryValueEmpty) {
    ArchiveInformationWindowController controller;
    auto d = description(200, 50);
    controller.setDescriptions(d);
    // Drops the last owner before the values are read. The labels must then be empty, not filled
    // with zeros or No.
    d.reset();
    controller.updateValues();
    for (rdz::ZPLabel* value :
         {controller.lbOriginalValue, controller.lbCompressValue, controller.lbFileNameValue,
          controller.lbPathValue, controller.lbFileCountValue, controller.lbDirCountValue,
          controller.lbModifyTimeValue, controller.lbCompressRatioValue, controller.lbEncryptValue,
          controller.lbSolidValue})
        EXPECT_TRUE(value->text().isEmpty());
}

TEST(ArchiveInformationWindowController, keysAlignWithTheTitleAndBarsSitBetweenKeyAndValue) {
    ArchiveInformationWindowController controller;
    const auto d = description(200, 50);
    controller.setDescriptions(d);
    controller.updateValues();
    // 432 x 466 is the least the sheet takes.
    EXPECT_GE(controller.window()->width(), 432);
    EXPECT_GE(controller.window()->height(), 466);
    const int keysRight = controller.lbTitle->geometry().right();
    for (rdz::ZPLabel* key : {controller.lbOriginalKey, controller.lbCompressKey, controller.lbPathKey,
                              controller.lbModifyTimeKey, controller.lbSolidKey})
        EXPECT_EQ(key->geometry().right(), keysRight);
    // QRect::right() is the last pixel inside, so + 1 gives the first one after it. With keysRight
    // at 99, the bar starts at 112 and a value without a bar at 108.
    const QRect bar = controller.originalSizeView->geometry();
    EXPECT_EQ(bar.left(), keysRight + 1 + 12);
    EXPECT_EQ(controller.lbOriginalValue->x(), bar.right() + 1 + 12);
    EXPECT_NEAR(bar.center().y(), controller.lbOriginalKey->geometry().center().y(), 1);
    EXPECT_EQ(controller.lbModifyTimeValue->x(), keysRight + 1 + 8);
    EXPECT_GT(controller.lbSolidKey->y(), controller.lbEncryptKey->y());
}

TEST(ArchiveInformationWindowController, okReturnAndTheCloseButtonEndTheSheetWithCodeOne) {
    const std::function<void(ArchiveInformationWindowController&)> ways[] = {
        [](auto& c) { c.btnOk->click(); },
        [](auto& c) { QTest::keyClick(c.window(), Qt::Key_Return); },
        [](auto& c) { c.window()->close(); },
    };
    for (const auto& end : ways) {
        QWidget parent;
        parent.resize(600, 500);
        parent.show();
        ArchiveInformationWindowController controller;
        // Starts at a value that tells a callback that was not called from one that got a code.
        int code = -1;
        int calls = 0;
        ASSERT_TRUE(platform::beginSheet(&parent, controller.window(), [&](int returnCode) {
            code = returnCode;
            ++calls;
        }));
        end(controller);
        // The callback has run by the time the click, key or close returns, as no event loop runs
        // in between. Exactly one call is expected, even though ending the sheet also hides its
        // window.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(code, platform::ModalResponse::OK);
        EXPECT_FALSE(controller.window()->isVisible());
    }
}

} // namespace
