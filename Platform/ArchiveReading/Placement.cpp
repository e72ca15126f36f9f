/*
 * Works out where a run's entries go on disk, giving free numbered names when renaming is on.
 * targetFor settles an entry's top-level name, and renamed offers another path once that target
 * proves taken. recordWritten then has to be told the path used, because writtenPath finds renamed
 * files for hard links only through it.
 */
#include "Platform/ArchiveReading/Placement.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"

#include <limits>

namespace platform::reading {

namespace {

// The number goes before the last full stop: "a.tar.gz" with 1 gives "a.tar (1).gz", ".profile"
// gives ".profile (1)".
QString numberedName(const QString& folder, const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype end = dot > 0 ? dot : name.size();
    return QStringLiteral("%1%2 (%3)%4").arg(folder, name.left(end)).arg(n).arg(name.mid(end));
}

} // namespace

QString firstFreeName(const QString& path, const std::function<bool(const QString&)>& taken, int* next,
                      const std::function<bool()>& stop) {
    if (path.contains(QChar(0)))
        return {};
    if (!taken(path))
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int first = next ? qMax(1, *next) : 1;
    // Tries count from the starting number, so a resumed search gets its full share; stopping
    // below the largest int keeps n + 1 from overflowing.
    for (int n = first; n - first < freeNameTries && n < std::numeric_limits<int>::max(); ++n) {
        if (stop && stop())
            return {};
        QString candidate = numberedName(folder, name, n);
        if (!taken(candidate)) {
            if (next)
                *next = n + 1;
            return candidate;
        }
    }
    return {};
}

// With destination "/out" and "docs" mapped to "docs (1)", "/out/docs/a.txt" becomes "/out/docs
// (1)/a.txt".
QString Placement::mapTop(const QString& target, bool claim) {
    const QString root = writer_.destination();
    const qsizetype start = root.size() + 1;
    const qsizetype slash = target.indexOf(u'/', start);
    const QString top = target.mid(start, slash < 0 ? -1 : slash - start);
    auto it = tops_.constFind(top);
    if (it == tops_.constEnd()) {
        // A mere lookup must not reserve a name, so an unmapped one passes unchanged.
        if (!claim)
            return target;
        const QString free = writer_.freeName(root + u'/' + top);
        // An empty value remembers the failed search, so later entries under this name are refused
        // without another.
        it = tops_.insert(top, free.isEmpty() ? QString() : free.mid(start));
    }
    if (*it == top)
        return target;
    if (it->isEmpty())
        return {};
    return root + u'/' + *it + (slash < 0 ? QString() : target.mid(slash));
}

QString Placement::targetFor(const QString& name) {
    const QString target = writer_.resolve(name);
    return target.isEmpty() || !rename_ ? target : mapTop(target, true);
}

QString Placement::renamed(const QString& target) {
    return rename_ ? writer_.freeName(target, &nextFree_[target]) : QString();
}

QString Placement::usualTarget(const QString& name) {
    const QString target = writer_.resolve(name);
    return target.isEmpty() || !rename_ ? target : mapTop(target, false);
}

void Placement::recordWritten(const QString& name, const QString& target) {
    // A later entry of the same name at its usual target drops the earlier redirect.
    if (target != usualTarget(name))
        renamedFiles_.insert(name, target);
    else if (!renamedFiles_.isEmpty())
        renamedFiles_.remove(name);
}

QString Placement::writtenPath(const QString& name) {
    // Matches only names that recordWritten was given in normalised form.
    const QString key = normaliseEntryName(name);
    const auto it = renamedFiles_.constFind(key);
    return it == renamedFiles_.constEnd() ? usualTarget(key) : *it;
}

} // namespace platform::reading
