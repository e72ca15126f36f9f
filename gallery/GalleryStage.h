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

// Light, dark, and light with the 11-point desktop font many desktops use.
std::vector<Look> looks();
const Look& lightLook();
const Look& darkLook();
const Look& elevenPointLook();

// Gives the application the look's style (Fusion), palette and font. Pieces built
// afterwards take it.
void applyLook(const Look& look);

// Shows the built piece, lets its queued updates and layouts run, and returns what it
// looks like. The window stays open; the caller releases `built`.
QImage photograph(const Built& built);

// Lets posted events and layouts run, a bounded number of rounds.
void settle();

} // namespace gallery
