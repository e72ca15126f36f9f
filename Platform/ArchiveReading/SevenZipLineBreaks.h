#pragma once

#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace platform::reading {

// The 7zz tool's technical listing prints a line break in a name as "_" and changes
// nothing else, so a name with "_" may not be the archive's. The tool is asked again with
// patterns (its wildcards take a line break as it is): first which entries hold a line
// break at all, then, one round per "_", which of them hold one in that place.
//
// `run` lists with the given switches and patterns after the archive, giving the tool's
// output or an error number. Returns 0 with the names in `listing` made exact, or an
// error number when they cannot be told apart (the listing must then not pass for exact).
using PatternListing = std::function<int(const QStringList& switches, const QStringList& patterns, QByteArray* output)>;
int restoreLineBreaks(SevenZipListing& listing, const QByteArray& output, const PatternListing& run);

} // namespace platform::reading
