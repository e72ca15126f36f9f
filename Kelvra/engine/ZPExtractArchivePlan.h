#pragma once

#include "Kelvra/engine/ZPArchiveItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// Planning a selected extraction: every selected item gets its own free name at the top
// of the destination, and the entries below a selected folder are placed by their path
// inside that folder. The writing is a whole extraction limited to the planned entries.
namespace readerplan {

// Whether anything, a dangling symbolic link included, exists at `path`.
bool pathIsTaken(const QString& path);

// `path` when `taken` says it is free, else "name (1).ext", "name (2).ext"... in the
// same folder; a leading full stop starts a hidden name, not an extension. "" when no
// free name is found (the rule and its bounds are the writer's: firstFreeName()).
QString firstFreePath(const QString& path, const std::function<bool(const QString&)>& taken);

struct SelectionPlan {
    // Entry index -> its place, relative to the destination.
    QHash<qint32, QString> places;
    // Entries left out because their place would not be a plain path inside the
    // destination ("", "." or ".." among its components).
    bool refused = false;
};

// `destination` must be absolute. `everything` is the root of the listing, where a
// selected hard link's file is looked for when that file is not selected itself.
SelectionPlan planSelection(const QList<ZPArchiveItemPtr>& items, const QString& destination,
                            const ZPArchiveItemPtr& everything);

} // namespace readerplan
