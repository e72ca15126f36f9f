#pragma once

#include <QIcon>
#include <QString>

// The browser's own pictures by name, drawn in code so the window needs no image files:
// "archiver" (the archive bar's icon, 32 points) and the header's arrows "back",
// "forward", "back_dark" and "forward_dark" (the last two for a dark appearance). An
// unknown name gives a null icon.
namespace browserimages {

inline constexpr int archiverSide = 32;
inline constexpr int arrowSide = 20;

QIcon named(const QString& name);

} // namespace browserimages
