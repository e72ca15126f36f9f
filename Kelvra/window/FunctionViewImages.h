#pragma once

#include <QIcon>
#include <QString>

// The tool bar's four pictures by name ("open", "extract", "test", "information"),
// drawn in code so the bar needs no image files; an unknown name gives a null icon.
namespace functionviewimages {

inline constexpr int side = 32;

QIcon named(const QString& name);

} // namespace functionviewimages
