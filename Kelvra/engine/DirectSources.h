#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

// Sources a tool can archive where they lie, with no staging folder in between: grouped by
// the folder that holds them. Paths and names are the bytes the disk spells.
struct SourceFolder {
    QByteArray folder;             // the folder holding the sources, an absolute path
    std::vector<QByteArray> names; // the sources' names in it, sorted
};

// What a tool cannot take in a list of names.
struct DirectSourceLimits {
    // The tool reads one list of names relative to one folder (bsdtar: its last -T wins).
    bool oneFolder = false;
    // The tool reads its list as lines of UTF-8 text and trims the blanks at their ends
    // (7zz), so a path must be valid UTF-8 with no line break and no blank at either end.
    bool textLines = false;
};

// The sources grouped by their folders when an archive of them as they lie holds exactly what
// an archive of a staging folder would: every top-level name is different (a clash would have
// staging add a counter), every source can be examined, and no source holds what staging leaves
// out or cannot copy: a folder of `excludedFolders` (by identity, wherever it lies), a socket or
// a device node, a folder that cannot be read. None when staging is needed, or when `sources`
// is empty. The walk reads each folder's listing once and examines no file.
std::optional<std::vector<SourceFolder>>
directSources(const QList<QUrl>& sources, const QStringList& excludedFolders, DirectSourceLimits limits = {});
