#include "Kelvra/engine/ZPExtractArchivePlan.h"

#include "Platform/ArchiveReading/EntryDictionary.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/Placement.h"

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

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

struct Planner {
    QString destination;
    SelectionPlan plan;
    QSet<QString> reserved;
    // Archive path of a selected item -> its place: items of one path (a link and a
    // folder of the same name, duplicates) share it, as they do in a whole extraction.
    QHash<QString, QString> tops;
    QList<platform::EntryDictionary> hardLinks;

    // Names are reserved before anything is written, so two selected items of the same
    // name get two names even though neither exists yet.
    QString reserve(const QString& name) {
        const QString free = firstFreePath(destination + u'/' + name, [this](const QString& candidate) {
            return reserved.contains(candidate) || pathIsTaken(candidate);
        });
        reserved.insert(free);
        return free.mid(destination.size() + 1);
    }

    QString topFor(const ZPArchiveItem& item) {
        const QString key = withoutTrailingSlash(item.path());
        auto it = tops.constFind(key);
        if (it == tops.constEnd())
            it = tops.insert(key, reserve(item.name()));
        return *it;
    }

    void add(const ZPArchiveItem& item, const QString& place) {
        if (!item.hasDict())
            return;
        plan.places.insert(item.dict().index(), place);
        if (item.dict().isHardLink())
            hardLinks.append(item.dict());
    }

    // Folders recorded in the archive are planned too, so empty ones are made.
    void addFolder(const ZPArchiveItemPtr& folder, const QString& place) {
        add(*folder, place);
        std::deque<std::pair<ZPArchiveItemPtr, QString>> queue{{folder, place}};
        while (!queue.empty()) {
            const auto [node, at] = queue.front();
            queue.pop_front();
            for (const ZPArchiveItemPtr& child : node->children()) {
                const QString name = child->name();
                if (!isPlainComponent(name)) {
                    plan.refused = true;
                    continue;
                }
                add(*child, at + u'/' + name);
                if (child->isDir())
                    queue.emplace_back(child, at + u'/' + name);
            }
        }
    }

    void linkFilesOutsideTheSelection(const ZPArchiveItemPtr& everything);
};

// The file entries of the listing by name.
QMultiHash<QString, platform::EntryDictionary> filesByName(const ZPArchiveItemPtr& root) {
    QMultiHash<QString, platform::EntryDictionary> files;
    std::vector<ZPArchiveItemPtr> pending{root};
    while (!pending.empty()) {
        const ZPArchiveItemPtr node = pending.back();
        pending.pop_back();
        for (const ZPArchiveItemPtr& child : node->children())
            pending.push_back(child);
        if (node->hasDict() && !node->isDir() && !node->dict().isLink() && !node->dict().isHardLink())
            files.insert(node->dict().name(), node->dict());
    }
    return files;
}

// A hard link whose file is not selected gets that file's content, as whole extraction
// gives it: the file's entry is written at the link's place instead of the link.
void Planner::linkFilesOutsideTheSelection(const ZPArchiveItemPtr& everything) {
    if (hardLinks.isEmpty() || !everything)
        return;
    const QMultiHash<QString, platform::EntryDictionary> files = filesByName(everything);
    for (const platform::EntryDictionary& link : hardLinks) {
        // The link names the last file of that name stored before it.
        qint32 source = -1;
        for (const platform::EntryDictionary& file : files.values(platform::normaliseEntryName(link.linkTarget())))
            if (file.index() < link.index())
                source = std::max(source, file.index());
        if (source < 0 || plan.places.contains(source))
            continue;
        plan.places.insert(source, plan.places.take(link.index()));
    }
}

} // namespace

// lstat, not stat: a dangling symbolic link still takes its name, and a later write to
// that name would otherwise go wherever the link points.
bool pathIsTaken(const QString& path) {
    struct stat info;
    return ::lstat(platform::reading::nameBytes(path).constData(), &info) == 0;
}

QString firstFreePath(const QString& path, const std::function<bool(const QString&)>& taken) {
    return platform::reading::firstFreeName(path, taken);
}

SelectionPlan planSelection(const QList<ZPArchiveItemPtr>& items, const QString& destination,
                            const ZPArchiveItemPtr& everything) {
    Planner planner;
    planner.destination = destination;
    for (const ZPArchiveItemPtr& item : items) {
        if (!isPlainComponent(item->name())) {
            planner.plan.refused = true;
            continue;
        }
        const QString top = planner.topFor(*item);
        if (item->isDir())
            planner.addFolder(item, top);
        else
            planner.add(*item, top);
    }
    planner.linkFilesOutsideTheSelection(everything);
    return planner.plan;
}

} // namespace readerplan
