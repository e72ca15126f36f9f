#include "Kelvra/engine/ZPArchiveItem.h"

#include <vector>

// Releases the subtree without recursion: an archive may nest folders thousands deep,
// and a recursive release would run out of stack. Nodes someone else still holds keep
// their children.
ZPArchiveItem::~ZPArchiveItem() {
    if (!extra_ || extra_->children.isEmpty())
        return;
    std::vector<Ptr> pending(extra_->children.begin(), extra_->children.end());
    extra_->children.clear();
    while (!pending.empty()) {
        Ptr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1 && node->extra_) {
            pending.insert(pending.end(), node->extra_->children.begin(), node->extra_->children.end());
            node->extra_->children.clear();
        }
    }
}

const QList<ZPArchiveItem::Ptr>& ZPArchiveItem::children() const {
    static const QList<Ptr> none;
    return extra_ ? extra_->children : none;
}

const QUrl& ZPArchiveItem::tempFileURL() const {
    static const QUrl none;
    return extra_ ? extra_->tempFileURL : none;
}

ZPArchiveItem::Stored& ZPArchiveItem::stored() {
    if (!extra_)
        extra_ = std::make_unique<Stored>();
    return *extra_;
}

QString ZPArchiveItem::path() const {
    if (dict_.hasName() && !dict_.name().isEmpty())
        return dict_.name();
    if (!extra_)
        return QString();
    if (!extra_->pathIsComponent)
        return extra_->path;
    // Up to the first ancestor that knows its whole path (a listed folder), without
    // recursion: the chain of synthetic folders may be thousands long.
    std::vector<const ZPArchiveItem*> chain{this};
    Ptr up = parent();
    while (up && !up->isRoot() && up->extra_ && up->extra_->pathIsComponent &&
           !(up->dict_.hasName() && !up->dict_.name().isEmpty())) {
        chain.push_back(up.get());
        up = up->parent();
    }
    QString result = up && !up->isRoot() ? up->path() : QString();
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        if (!result.isEmpty() && !result.endsWith(u'/'))
            result += u'/';
        result += (*node)->extra_->path;
    }
    return result;
}

QString ZPArchiveItem::name() const {
    if (extra_ && extra_->pathIsComponent && !(dict_.hasName() && !dict_.name().isEmpty()))
        return extra_->path;
    const QString full = path();
    qsizetype end = full.size();
    while (end > 1 && full[end - 1] == u'/')
        --end;
    const qsizetype slash = full.lastIndexOf(u'/', end - 1);
    if (end == 1 && full[0] == u'/')
        return QStringLiteral("/");
    return full.mid(slash + 1, end - slash - 1);
}

qint64 ZPArchiveItem::modifyTime() const {
    return dict_.hasModification() ? dict_.modificationSecondsTowardZero() : 0;
}

qint64 ZPArchiveItem::index() const {
    return dict_.hasIndex() ? dict_.index() : -1;
}

qint64 ZPArchiveItem::originalSize() const {
    if (!isDir() && !isRoot() && dict_.hasSize() && dict_.size() != 0)
        return dict_.size();
    return extra_ ? extra_->originalSize : 0;
}

qint64 ZPArchiveItem::compressedSize() const {
    if (!isDir() && !isRoot() && dict_.hasCompressedSize() && dict_.compressedSize() != 0)
        return dict_.compressedSize();
    return extra_ ? extra_->compressedSize : 0;
}

void ZPArchiveItem::appendChild(const Ptr& child) {
    stored().children.append(child);
    child->parent_ = weak_from_this();
    updateWithItem(*child);
}

void ZPArchiveItem::adoptChild(const Ptr& child) {
    stored().children.append(child);
    child->parent_ = weak_from_this();
}

void ZPArchiveItem::sumTotals(const Ptr& top) {
    // Every node before its children, so the reverse order has children first.
    std::vector<ZPArchiveItem*> order{top.get()};
    for (size_t i = 0; i < order.size(); ++i)
        for (const Ptr& child : order[i]->children())
            order.push_back(child.get());
    for (auto node = order.rbegin(); node != order.rend(); ++node) {
        ZPArchiveItem& item = **node;
        if (!item.extra_)
            continue;
        Stored& totals = *item.extra_;
        totals.fileCount = totals.dirCount = totals.originalSize = totals.compressedSize = 0;
        for (const Ptr& child : totals.children) {
            const bool folder = child->isDir();
            (folder ? totals.dirCount : totals.fileCount) += 1;
            totals.fileCount += child->fileCount();
            totals.dirCount += child->dirCount();
            // A folder's own getters answer its summed totals, a file's its sizes.
            totals.originalSize += child->originalSize();
            totals.compressedSize += child->compressedSize();
        }
    }
}

void ZPArchiveItem::updateWithItem(const ZPArchiveItem& item) {
    const bool folder = item.isDir();
    const qint64 original = item.originalSize();
    const qint64 compressed = item.compressedSize();
    for (Ptr node = item.parent(); node; node = node->parent()) {
        Stored& totals = node->stored();
        (folder ? totals.dirCount : totals.fileCount) += 1;
        totals.originalSize += original;
        totals.compressedSize += compressed;
    }
}
