/*
 * Stores an archive entry compactly and answers questions about it. setDict splits a dictionary
 * into plain values and a packed name, and dict joins them again; getters try those first and fall
 * back to the optional extra_ block. Children are owned through shared pointers while the link up
 * is weak, so a parent and child do not keep each other alive. Totals come either from
 * appendChild, which updates the ancestors at once, or from adoptChild for the nodes followed by
 * one sumTotals. Nothing here locks, so callers must keep threads apart.
 */
#include "Kelvra/engine/ZPArchiveItem.h"
#include "Platform/ArchiveReading/CheckedMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

using platform::reading::saturatingAdd;

// The characters after the last "/" of `text`, trailing "/"s ignored; "/" for "/".
template <typename View>
QString lastComponentOf(View text) {
    // "a/b/" gives end 3 and slash 1, so "b" comes out. Without a slash lastIndexOf answers -1 and
    // the whole text is taken; empty text stays empty.
    qsizetype end = text.size();
    while (end > 1 && QChar(text[end - 1]) == u'/')
        --end;
    if (end == 1 && QChar(text[0]) == u'/')
        return QStringLiteral("/");
    const qsizetype slash = text.first(end).lastIndexOf(u'/');
    return text.sliced(slash + 1, end - slash - 1).toString();
}

} // namespace

// Byte 22 holds the inline size, 0 to 22, or kOnHeap, which no inline size can equal. On the heap,
// the first bytes hold the block's pointer and a 32-bit byte count follows it.
void ZPArchiveItem::PackedName::release() {
    if (quint8(raw_[22]) == kOnHeap) {
        char* block;
        std::memcpy(&block, raw_, sizeof block);
        std::free(block);
    }
    // All zeros is a valid empty narrow name, so a second release finds no block to free.
    std::memset(raw_, 0, sizeof raw_);
}

qsizetype ZPArchiveItem::PackedName::length() const {
    qsizetype bytes = quint8(raw_[22]);
    if (bytes == kOnHeap) {
        quint32 size;
        std::memcpy(&size, raw_ + sizeof(char*), sizeof size);
        bytes = size;
    }
    // Sizes are stored in bytes; a wide name uses two per UTF-16 unit, so 22 bytes are 11
    // characters.
    return wide() ? bytes / 2 : bytes;
}

const char* ZPArchiveItem::PackedName::bytes() const {
    if (quint8(raw_[22]) != kOnHeap)
        return raw_;
    const char* block;
    std::memcpy(&block, raw_, sizeof block);
    return block;
}

void ZPArchiveItem::PackedName::assign(QStringView text) {
    release();
    const bool narrow = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    const qsizetype size = narrow ? text.size() : text.size() * 2;
    char* target = raw_;
    // Eleven wide characters (22 bytes) still fit inline; twelve need a block.
    if (size > kInline) {
        target = static_cast<char*>(std::malloc(size_t(size)));
        // raw_ is still zeroed from release here, so a failed allocation leaves an empty name and
        // no dangling pointer.
        if (!target)
            throw std::bad_alloc();
        const quint32 stored = quint32(size);
        std::memcpy(raw_, &target, sizeof target);
        std::memcpy(raw_ + sizeof target, &stored, sizeof stored);
        raw_[22] = char(kOnHeap);
    } else {
        raw_[22] = char(size);
    }
    raw_[23] = narrow ? 0 : 1;
    if (!narrow) {
        std::memcpy(target, text.utf16(), size_t(size));
        return;
    }
    // Each unit is below 0x100, so the cast loses nothing and fromLatin1 restores it.
    for (qsizetype i = 0; i < size; ++i)
        target[i] = char(text[i].unicode());
}

QString ZPArchiveItem::PackedName::text() const {
    const qsizetype size = length();
    if (!wide())
        return QString::fromLatin1(bytes(), size);
    QString result(size, Qt::Uninitialized);
    // Copied as bytes because the inline char buffer promises no alignment for 16-bit units.
    std::memcpy(result.data(), bytes(), size_t(size) * 2);
    return result;
}

QString ZPArchiveItem::PackedName::lastComponent() const {
    if (!wide())
        return lastComponentOf(QLatin1StringView(bytes(), length()));
    return lastComponentOf(QStringView(text()));
}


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
        // A count of 1 means that this loop holds the last reference. Taking the children out
        // first lets the node's own destructor return at once instead of descending.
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

platform::EntryDictionary ZPArchiveItem::dict() const {
    return Dict::fromValues(values_, name_.text(), extra_ ? extra_->linkTarget : QString());
}

void ZPArchiveItem::setDict(const platform::EntryDictionary& dict) {
    values_ = dict.values();
    name_.assign(dict.hasName() ? QStringView(dict.name()) : QStringView());
    // An existing block must be written even without a target, or an old one would survive; a
    // plain file gets no block.
    if (extra_ || dict.hasLinkTarget())
        stored().linkTarget = dict.linkTarget();
}

const QUrl& ZPArchiveItem::tempFileURL() const {
    static const QUrl none;
    return extra_ ? extra_->tempFileURL : none;
}

// Creating the block changes no answer: its defaults match what the getters return without one.
ZPArchiveItem::Stored& ZPArchiveItem::stored() {
    if (!extra_)
        extra_ = std::make_unique<Stored>();
    return *extra_;
}

QString ZPArchiveItem::path() const {
    if (!name_.isEmpty())
        return name_.text();
    if (!extra_)
        return QString();
    if (!extra_->pathIsComponent)
        return extra_->path;
    // Up to the first ancestor that knows its whole path (a listed folder), without
    // recursion: the chain of synthetic folders may be thousands long.
    std::vector<const ZPArchiveItem*> chain{this};
    Ptr up = parent();
    while (up && !up->isRoot() && up->extra_ && up->extra_->pathIsComponent && up->name_.isEmpty()) {
        chain.push_back(up.get());
        up = up->parent();
    }
    // The root's path is the archive file's own, so it is left out. The call goes one level deep
    // at most, since the loop stopped at a node that answers directly. Under a listed folder "a",
    // synthetic "b" and "c" give "a/b/c".
    QString result = up && !up->isRoot() ? up->path() : QString();
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        if (!result.isEmpty() && !result.endsWith(u'/'))
            result += u'/';
        result += (*node)->extra_->path;
    }
    return result;
}

QString ZPArchiveItem::name() const {
    if (!name_.isEmpty())
        return name_.lastComponent();
    if (extra_ && extra_->pathIsComponent)
        return extra_->path;
    return lastComponentOf(QStringView(path()));
}

qint64 ZPArchiveItem::modifyTime() const {
    if (!(values_.present & Dict::ModificationPresent))
        return 0;
    // Nanoseconds count forward from modSeconds, so 1.5 seconds before 1970 is -2 with 500000000;
    // adding 1 gives -1, cut toward zero.
    const bool fraction = values_.modSeconds < 0 && values_.modNanoseconds > 0;
    return fraction ? values_.modSeconds + 1 : values_.modSeconds;
}

qint64 ZPArchiveItem::index() const {
    return (values_.present & Dict::IndexPresent) ? values_.index : -1;
}

qint64 ZPArchiveItem::originalSize() const {
    // A recorded size of 0 falls through to the stored one, which is 0 unless it was set.
    if (!isDir() && !isRoot() && (values_.present & Dict::SizePresent) && values_.size != 0)
        return values_.size;
    return extra_ ? extra_->originalSize : 0;
}

qint64 ZPArchiveItem::compressedSize() const {
    if (!isDir() && !isRoot() && (values_.present & Dict::CompressedSizePresent) &&
        values_.compressedSize != 0)
        return values_.compressedSize;
    return extra_ ? extra_->compressedSize : 0;
}

void ZPArchiveItem::appendChild(const Ptr& child) {
    stored().children.append(child);
    // The link must be set before updateWithItem, which starts its walk at the child's parent.
    // This node must itself be owned by a shared pointer, or the link stays empty.
    child->parent_ = weak_from_this();
    updateWithItem(*child);
}

void ZPArchiveItem::adoptChild(const Ptr& child) {
    stored().children.append(child);
    child->parent_ = weak_from_this();
}

void ZPArchiveItem::sumTotals(const Ptr& top) {
    // Every node before its children, so the reverse order has children first. Only
    // nodes with stored totals take part (folders, not the many files), so the order
    // stays small next to the tree.
    std::vector<ZPArchiveItem*> order{top.get()};
    // Indexed because push_back may move the vector's storage while it is being walked.
    for (size_t i = 0; i < order.size(); ++i)
        for (const Ptr& child : order[i]->children())
            if (child->extra_)
                order.push_back(child.get());
    for (auto node = order.rbegin(); node != order.rend(); ++node) {
        ZPArchiveItem& item = **node;
        // Only `top` can lack a block, since the others were chosen for having one.
        if (!item.extra_)
            continue;
        Stored& totals = *item.extra_;
        // Starting from zero lets the sum be repeated without counting twice.
        totals.fileCount = totals.dirCount = totals.originalSize = totals.compressedSize = 0;
        for (const Ptr& child : totals.children) {
            const bool folder = child->isDir();
            (folder ? totals.dirCount : totals.fileCount) += 1;
            // A folder holding one file and a subfolder with two files gets 1 + 2 = 3 files and 1
            // folder.
            totals.fileCount += child->fileCount();
            totals.dirCount += child->dirCount();
            // A folder's own getters answer its summed totals, a file's its sizes. The
            // sizes are what the archive claims: a sum past 64 bits stays at the limit.
            totals.originalSize = saturatingAdd(totals.originalSize, child->originalSize());
            totals.compressedSize = saturatingAdd(totals.compressedSize, child->compressedSize());
        }
    }
}

void ZPArchiveItem::updateWithItem(const ZPArchiveItem& item) {
    const bool folder = item.isDir();
    const qint64 original = item.originalSize();
    const qint64 compressed = item.compressedSize();
    // Totals are added to, not recomputed, so passing the same item twice counts it twice.
    for (Ptr node = item.parent(); node; node = node->parent()) {
        Stored& totals = node->stored();
        (folder ? totals.dirCount : totals.fileCount) += 1;
        totals.originalSize = saturatingAdd(totals.originalSize, original);
        totals.compressedSize = saturatingAdd(totals.compressedSize, compressed);
    }
}
