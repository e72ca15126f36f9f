// The gallery's list of window pieces.
//
// To add a piece: write a builder that returns the top-level widget in a realistic state
// (see any *Pieces.cpp) and add it with its name to its area's list. A new area gets a
// file of its own (say ShellPieces.cpp with `std::vector<Piece> shellPieces()`), a
// declaration in GalleryPiece.h and one line below. Everything else - the appearances,
// the PNGs, the contact sheet and the tests that check every piece (readable text in
// light and dark, backgrounds in the look's colours, nothing clipped or squeezed at 9, 11
// and 15-point desktop fonts) - picks it up from here.

#include "gallery/GalleryPiece.h"

namespace gallery {

std::vector<Piece> allPieces() {
    std::vector<Piece> pieces;
    for (auto area : {progressPieces, passwordPieces, informationPieces, compressPieces, browserPieces,
                      previewPieces, shellPieces, dropWindowPieces, mainWindowPieces, alertPieces}) {
        std::vector<Piece> more = area();
        pieces.insert(pieces.end(), more.begin(), more.end());
    }
    return pieces;
}

Built ownWindow(QWidget* window) {
    return {window, std::shared_ptr<QWidget>(window)};
}

} // namespace gallery
