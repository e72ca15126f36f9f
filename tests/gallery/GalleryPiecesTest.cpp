// Every piece of the gallery, in every look, as a user would judge it: text that can be
// read against what is behind it, backgrounds in the look's colours, and nothing cut off,
// also at 9, 11 and 15-point desktop fonts.

#include "Legibility.h"
#include "gallery/GalleryPiece.h"
#include "gallery/GalleryStage.h"

#include <QApplication>
#include <QPalette>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

// Below 3:1 text is hard to make out for many readers.
constexpr double readableContrast = 3.0;
// Past this a background reads as another look's: a white sheet on a dark desktop is
// near 12, the lighter and darker greys of one look stay under 2.
constexpr double sameLook = 2.0;

class GalleryPiecesTest : public ::testing::Test {
protected:
    void TearDown() override { gallery::applyLook(gallery::lightLook()); }
};

TEST_F(GalleryPiecesTest, everyPieceBuildsAWindowUnderAUniqueFileName) {
    gallery::applyLook(gallery::lightLook());
    std::set<QString> names;
    const QRegularExpression fileName(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    for (const gallery::Piece& piece : gallery::allPieces()) {
        EXPECT_TRUE(names.insert(piece.name).second) << piece.name.toStdString();
        EXPECT_TRUE(fileName.match(piece.name).hasMatch()) << piece.name.toStdString();
        const gallery::Built built = piece.build();
        ASSERT_NE(built.window, nullptr) << piece.name.toStdString();
        const QImage photo = gallery::photograph(built);
        EXPECT_TRUE(built.window->isWindow()) << piece.name.toStdString();
        EXPECT_FALSE(photo.isNull()) << piece.name.toStdString();
    }
}

TEST_F(GalleryPiecesTest, textStandsOutFromItsBackgroundInLightAndDark) {
    for (const gallery::Look& look : {gallery::lightLook(), gallery::darkLook()}) {
        gallery::applyLook(look);
        for (const gallery::Piece& piece : gallery::allPieces()) {
            const gallery::Built built = piece.build();
            const QImage photo = gallery::photograph(built);
            const QStringList faint = legibility::faintTexts(built.window, photo, readableContrast);
            EXPECT_TRUE(faint.isEmpty())
                << piece.name.toStdString() << " in " << look.name.toStdString() << ":\n"
                << faint.join('\n').toStdString();
        }
    }
}

// A piece follows the look in force: its background, and that of every large part of it,
// stays near the look's window colour, so no white sheet shows in a dark look.
TEST_F(GalleryPiecesTest, everyPieceTakesItsBackgroundFromTheLookInLightAndDark) {
    for (const gallery::Look& look : {gallery::lightLook(), gallery::darkLook()}) {
        gallery::applyLook(look);
        const QColor lookWindow = QApplication::palette().color(QPalette::Window);
        for (const gallery::Piece& piece : gallery::allPieces()) {
            const gallery::Built built = piece.build();
            const QImage photo = gallery::photograph(built);
            const QStringList off = legibility::offLookBackgrounds(built.window, photo, lookWindow, sameLook);
            EXPECT_TRUE(off.isEmpty()) << piece.name.toStdString() << " in " << look.name.toStdString() << ":\n"
                                       << off.join('\n').toStdString();
        }
    }
}

// Nor is a progress bar squeezed thinner than its style draws it, where the style's frame
// takes it all and a running creation shows a line; a bar part way shows its fill.
TEST_F(GalleryPiecesTest, nothingIsCutOffInAnyLookFromNineToFifteenPointDesktopFonts) {
    for (const gallery::Look& look : gallery::looks()) {
        gallery::applyLook(look);
        for (const gallery::Piece& piece : gallery::allPieces()) {
            const gallery::Built built = piece.build();
            const QImage photo = gallery::photograph(built);
            const QStringList clipped = legibility::clippedChildren(built.window);
            EXPECT_TRUE(clipped.isEmpty())
                << piece.name.toStdString() << " in " << look.name.toStdString() << ":\n"
                << clipped.join('\n').toStdString();
            const QStringList bars = legibility::unreadableBars(built.window, photo);
            EXPECT_TRUE(bars.isEmpty())
                << piece.name.toStdString() << " in " << look.name.toStdString() << ":\n"
                << bars.join('\n').toStdString();
        }
    }
}

} // namespace
