#pragma once

#include "Kelvra/engine/ZPArchiveItem.h"
#include "Platform/ArchiveReading/FullExtractor.h"

#include <QList>
#include <QString>
#include <functional>

// Planning and writing a selected extraction: every selected item gets its own free
// name at the top of the destination, and the files below a selected folder are placed
// by their path inside that folder. The writes are then one pass in archive order.
namespace readerplan {

// `path` when `taken` says it is free, else "name (1).ext", "name (2).ext"... in the
// same folder; a leading full stop starts a hidden name, not an extension.
// Whether anything, a dangling symbolic link included, exists at `path`.
bool pathIsTaken(const QString& path);

QString firstFreePath(const QString& path, const std::function<bool(const QString&)>& taken);

struct SelectionPlan {
    QList<platform::FullExtractor::Planned> entries;
    // Entries left out because their place would not be a plain path inside the
    // destination ("", "." or ".." among its components).
    bool refused = false;
};

SelectionPlan planSelection(const QList<ZPArchiveItemPtr>& items, const QString& destination);

// Writes the plan in one forward pass. An entry the extractor refuses (a target that
// would lie outside the destination, go through a link, or is taken) is skipped and the
// pass goes on; the result is then 12. Any other failure ends the pass with its code;
// what was written before it stays.
int extractPlan(platform::FullExtractor& extractor, QList<platform::FullExtractor::Planned> entries);

} // namespace readerplan
