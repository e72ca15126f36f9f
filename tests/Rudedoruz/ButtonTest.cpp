/*
 * Checks a push button whose measures and colours sit in a separate cell: the defaults, the width
 * formula, the background drawing and the strip at the right edge that opens a second menu. The
 * button hands its title and image to the cell when sizeHint() runs, so the size test calls that
 * before it reads the cell. The last test covers flat buttons made from a named image, which is
 * looked up in a folder given by an environment variable.
 */
#include "Rudedoruz/NSButtonExt.h"
#include "Rudedoruz/ZPRecoveryButton.h"

#include "tests/support/TestSupport.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace rdz;

namespace {

QPixmap square(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::red);
    return pixmap;
}

TEST(ButtonTest, NewButtonStartsFromTheCellDefaults) {
    ZPRecoveryButton button;
    const ZPButtonCell& cell = button.cell();
    EXPECT_EQ(cell.leftInterval, 10);
    EXPECT_EQ(cell.rightInterval, 16);
    EXPECT_EQ(cell.imageAndTextInterval, 8);
    EXPECT_EQ(cell.separateWidth, 1);
    EXPECT_EQ(cell.interval, 7);
    // Zero height and width mean that no size is fixed: with these defaults the size test below
    // still gets a height of 32 and a width taken from the title.
    EXPECT_EQ(cell.height, 0);
    EXPECT_EQ(cell.width, 0);
    EXPECT_EQ(cell.startColor, QColor(Qt::transparent));
    EXPECT_EQ(cell.endColor, QColor(Qt::transparent));
    EXPECT_EQ(cell.extralength, 0);
    EXPECT_FALSE(cell.backgroundColor);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    // Red goes in first, so that the none after it has something to clear.
    button.setStartColor(Qt::red);
    button.setStartColor(std::nullopt);
    EXPECT_EQ(button.cell().startColor, QColor(Qt::transparent)) << "none means clear";
}

TEST(ButtonTest, SizeFollowsTheFormulaWithTheRealFontMetrics) {
    // The width is a function of tw, the measured title width, because that depends on the
    // installed fonts. An empty prepare leaves the button at its defaults.
    struct Case {
        const char* name;
        QString title;
        std::function<void(ZPRecoveryButton&)> prepare;
        std::function<double(double tw)> width;
        double height;
    };
    // For a title alone the sum is title, interval, right interval, interval: with tw = 50 that is
    // 50 + 7 + 16 + 7 = 80.
    const Case cases[] = {
        {"title only", "Extract", {}, [](double tw) { return tw + 7 + 16 + 7; }, 32},
        {"image and menu image", "Extract",
         [](ZPRecoveryButton& b) {
             // With tw = 50 the width is 16 + 10 + 50 + 8 + 1 + 7 + 10 + 7 + 7 = 116: icon, left
             // interval, title, gap, separator, then the menu image of 10 with its intervals.
             b.setIcon(QIcon(square(16)));
             b.setIconSize({16, 16});
             b.setMenuImage(square(10));
         },
         [](double tw) { return 16 + 10 + tw + 8 + 1 + 7 + 10 + 7 + 7; }, 32},
        {"image without menu image", "Extract",
         [](ZPRecoveryButton& b) {
             // Without the menu image, the right interval and one interval (16 + 7 = 23) replace
             // the separator, menu image and intervals (32), so tw = 50 gives 107.
             b.setIcon(QIcon(square(16)));
             b.setIconSize({16, 16});
         },
         [](double tw) { return 16 + 10 + tw + 8 + 16 + 7; }, 32},
        {"empty title measures \"Button\"", "", {}, [](double tw) { return tw + 7 + 16 + 7; }, 32},
        {"extra length", "Extract", [](ZPRecoveryButton& b) { b.setExtralength(5); },
         [](double tw) { return tw + 7 + 16 + 7 + 5; }, 32},
        {"fixed size", "Extract",
         [](ZPRecoveryButton& b) {
             // A fixed size replaces the whole formula, so the title width no longer counts.
             b.setWidths(120);
             b.setHeights(40);
         },
         [](double) { return 120.0; }, 40},
        {"fixed size taken back", "Extract",
         [](ZPRecoveryButton& b) {
             // Clearing the width must bring the formula back, not leave 120 or fall to 0.
             b.setWidths(120);
             b.setWidths(std::nullopt);
         },
         [](double tw) { return tw + 7 + 16 + 7; }, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZPRecoveryButton button;
        button.setText(c.title);
        if (c.prepare)
            c.prepare(button);
        const double tw =
            QFontMetricsF(button.font()).horizontalAdvance(c.title.isEmpty() ? "Button" : c.title);
        button.sizeHint(); // hands the title and image to the cell
        EXPECT_NEAR(button.cell().cellSize().width(), c.width(tw), 1e-6);
        EXPECT_EQ(button.cell().cellSize().height(), c.height);
        // The hint is in whole pixels and rounds up, so a fractional title width is not cut off:
        // 80.3 becomes 81.
        EXPECT_EQ(button.sizeHint().width(), int(std::ceil(c.width(tw))));
    }
}

TEST(ButtonTest, ClickOnTheMenuStripOpensTheMenuInsteadOfClicking) {
    struct Case {
        const char* name;
        bool withMenu;
        int x;
        int menus;
        int clicks;
    };
    // The last row expects neither a menu nor a click: the strip takes the press even when it has
    // nothing to open.
    const Case cases[] = {
        {"strip, 5 left of the right edge", true, 195, 1, 0},
        {"middle", true, 100, 0, 1},
        {"strip without a menu", false, 195, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* button = new ZPRecoveryButton(&window);
        button->setText("Recover");
        button->setMenuImage(square(10));
        // The geometry is set by hand, so the click positions hold whatever width the font would
        // ask for.
        button->setGeometry(0, 0, 200, 32);
        QMenu menu;
        menu.addAction("Recover all");
        if (c.withMenu)
            button->setMenu2(&menu);
        window.show();
        QSignalSpy shown(&menu, &QMenu::aboutToShow);
        QSignalSpy clicked(button, &QAbstractButton::clicked);

        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(c.x, 16));

        EXPECT_EQ(shown.size(), c.menus);
        EXPECT_EQ(clicked.size(), c.clicks);
        // A popup left open would catch the mouse input of the next round.
        menu.hide();
    }
}

TEST(ButtonTest, CellWithoutBackgroundFillsNothing) {
    for (std::optional<QColor> background : {std::optional<QColor>(), std::optional<QColor>(Qt::blue)}) {
        SCOPED_TRACE(background ? "blue background" : "no background");
        ZPButtonCell cell;
        cell.backgroundColor = background;
        QImage canvas(60, 32, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setBrush(Qt::red); // whatever happens to be current
        cell.drawWithFrame(painter, QRectF(0, 0, 60, 32));
        painter.end();
        // The sample lies near the left edge at half the height, away from the corners. Without a
        // background it must stay transparent and not pick up the painter's red brush.
        EXPECT_EQ(canvas.pixelColor(5, 16), background.value_or(QColor(Qt::transparent)));
    }
}

TEST(ButtonTest, ImageButtonShowsOnlyTheNamedImage) {
    const QString resources = testsupport::sandboxRoot() + "/resources";
    // Width and height differ, so swapped sides would show in the icon size.
    QImage eye(18, 12, QImage::Format_ARGB32);
    eye.fill(Qt::black);
    QDir().mkpath(resources);
    // Stops before the variable is set, so a failed save leaves the environment unchanged.
    ASSERT_TRUE(eye.save(resources + "/eye.png"));
    qputenv("KELVRA_RESOURCES", resources.toUtf8());

    for (const char* name : {"eye", "no_such_image"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QPushButton> button(NSButtonExt::initImageNamed(name));
        EXPECT_TRUE(button->isFlat());
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(NSViewExt::translatesAutoresizingMaskIntoConstraints(button.get()));
        // An unknown name still gives a usable button, only without an icon.
        EXPECT_EQ(!button->icon().isNull(), QString(name) == "eye");
        if (!button->icon().isNull()) {
            EXPECT_EQ(button->iconSize(), QSize(18, 12));
        }
    }
    // The environment belongs to the whole process, so the folder must not stay set for later
    // tests.
    qunsetenv("KELVRA_RESOURCES");
}

} // namespace
