// Every piece of the gallery, in every look, as a user would judge it: text that can be
// read against what is behind it, and nothing cut off, also at an 11-point desktop font.

#include "Legibility.h"
#include "gallery/GalleryPiece.h"
#include "gallery/GalleryStage.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {

// Below 3:1 text is hard to make out for many readers.
constexpr double readableContrast = 3.0;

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

TEST_F(GalleryPiecesTest, nothingIsCutOffInAnyLookIncludingAnElevenPointDesktopFont) {
    for (const gallery::Look& look : gallery::looks()) {
        gallery::applyLook(look);
        for (const gallery::Piece& piece : gallery::allPieces()) {
            const gallery::Built built = piece.build();
            gallery::photograph(built);
            const QStringList clipped = legibility::clippedChildren(built.window);
            EXPECT_TRUE(clipped.isEmpty())
                << piece.name.toStdString() << " in " << look.name.toStdString() << ":\n"
                << clipped.join('\n').toStdString();
        }
    }
}

} // namespace
