#pragma once

#include "gallery/GalleryPiece.h"

#include <QImage>
#include <QString>
#include <vector>

namespace gallery {

// How the desktop looks while a piece is photographed.
struct Look {
    QString name;
    bool dark = false;
    // The desktop font's size in points; 0 keeps the platform's default.
    int fontPointSize = 0;
};

// Light, dark (the desktop theme's palette when it is dark), and light and dark with 9, 11
// and 15-point desktop fonts.
std::vector<Look> looks();
const Look& lightLook();
const Look& darkLook();
const Look& ninePointLook();
const Look& elevenPointLook();
const Look& fifteenPointLook();

// Gives the application the look's style (Fusion), palette and font. Pieces built
// afterwards take it.
void applyLook(const Look& look);

// Shows the built piece, lets its queued updates and layouts run, and returns what it
// looks like. The window stays open; the caller releases `built`.
QImage photograph(const Built& built);

// Lets posted events and layouts run, a bounded number of rounds.
void settle();

} // namespace gallery
