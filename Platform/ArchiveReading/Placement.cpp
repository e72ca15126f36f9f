#include "Platform/ArchiveReading/Placement.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/EntryNames.h"

#include <QFile>


namespace platform::reading {

QString Placement::mapTop(const QString& target, bool claim) {
    const QString root = writer_.destination();
    const qsizetype start = root.size() + 1;
    const qsizetype slash = target.indexOf(u'/', start);
    const QString top = target.mid(start, slash < 0 ? -1 : slash - start);
    auto it = tops_.constFind(top);
    if (it == tops_.constEnd()) {
        if (!claim)
            return target;
        const QString free = DiskWriter::freeName(root + u'/' + top);
        it = tops_.insert(top, free.mid(start));
    }
    if (*it == top)
        return target;
    return root + u'/' + *it + (slash < 0 ? QString() : target.mid(slash));
}

QString Placement::targetFor(const QString& name) {
    const QString target = writer_.resolve(name);
    return target.isEmpty() || !rename_ ? target : mapTop(target, true);
}

QString Placement::renamed(const QString& target) {
    return rename_ ? DiskWriter::freeName(target, &nextFree_[target]) : QString();
}

QString Placement::usualTarget(const QString& name) {
    const QString target = writer_.resolve(name);
    return target.isEmpty() || !rename_ ? target : mapTop(target, false);
}

void Placement::recordWritten(const QString& name, const QString& target) {
    if (target != usualTarget(name))
        renamedFiles_.insert(name, target);
    else if (!renamedFiles_.isEmpty())
        renamedFiles_.remove(name);
}

QString Placement::writtenPath(const QString& name) {
    const QString key = normaliseEntryName(name);
    const auto it = renamedFiles_.constFind(key);
    return it == renamedFiles_.constEnd() ? usualTarget(key) : *it;
}

} // namespace platform::reading
