#include "Kelvra/engine/ZPExtractArchivePlan.h"

#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <deque>
#include <sys/stat.h>

namespace readerplan {

namespace {

bool isPlainComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/');
}

bool climbs(const QString& name) {
    for (const QStringView part : QStringView(name).tokenize(u'/'))
        if (part == u"..")
            return true;
    return false;
}

struct Planner {
    SelectionPlan plan;
    QSet<QString> reserved;

    // Names are reserved before anything is written, so two selected items of the same
    // name get two names even though neither exists yet.
    QString reserve(const QString& path) {
        const QString free = firstFreePath(path, [this](const QString& candidate) {
            return reserved.contains(candidate) || pathIsTaken(candidate);
        });
        reserved.insert(free);
        return free;
    }

    void add(const ZPArchiveItem& item, const QString& target) {
        if (!item.hasDict())
            return;
        // Whole extraction refuses a name that climbs ("../x", "a/../../x"), though the
        // tree shows it where it lands: so does a selection.
        if (climbs(item.path())) {
            plan.refused = true;
            return;
        }
        plan.entries.append({item.dict(), target});
    }

    // Folders recorded in the archive are planned too, so empty ones are made.
    void addFolder(const ZPArchiveItemPtr& folder, const QString& target) {
        add(*folder, target);
        std::deque<std::pair<ZPArchiveItemPtr, QString>> queue{{folder, target}};
        while (!queue.empty()) {
            const auto [node, place] = queue.front();
            queue.pop_front();
            for (const ZPArchiveItemPtr& child : node->children()) {
                const QString name = child->name();
                if (!isPlainComponent(name)) {
                    plan.refused = true;
                    continue;
                }
                add(*child, place + u'/' + name);
                if (child->isDir())
                    queue.emplace_back(child, place + u'/' + name);
            }
        }
    }
};

} // namespace

// lstat, not stat: a dangling symbolic link still takes its name, and a later write to
// that name would otherwise go wherever the link points.
bool pathIsTaken(const QString& path) {
    struct stat info;
    return ::lstat(platform::reading::nameBytes(path).constData(), &info) == 0;
}

QString firstFreePath(const QString& path, const std::function<bool(const QString&)>& taken) {
    if (!taken(path))
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString fileName = path.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = folder + QStringLiteral("%1 (%2)").arg(base).arg(n) + extension;
        if (!taken(candidate))
            return candidate;
    }
}

SelectionPlan planSelection(const QList<ZPArchiveItemPtr>& items, const QString& destination) {
    Planner planner;
    for (const ZPArchiveItemPtr& item : items) {
        const QString name = item->name();
        if (!isPlainComponent(name)) {
            planner.plan.refused = true;
            continue;
        }
        const QString target = planner.reserve(destination + u'/' + name);
        if (item->isDir())
            planner.addFolder(item, target);
        else
            planner.add(*item, target);
    }
    return planner.plan;
}

int extractPlan(platform::FullExtractor& extractor, QList<platform::FullExtractor::Planned> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.entry.index() < b.entry.index(); });
    bool skipped = false;
    while (!entries.isEmpty()) {
        int done = 0;
        const int code = extractor.extractEntries(entries, true, &done);
        if (code != platform::readerror::FileSkipped && code != platform::readerror::FileExists)
            return code != 0 ? code : (skipped ? int(platform::readerror::FileSkipped) : 0);
        skipped = true;
        entries.remove(0, std::min<qsizetype>(qsizetype(done) + 1, entries.size()));
    }
    return skipped ? platform::readerror::FileSkipped : 0;
}

} // namespace readerplan
