#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

// One node of an archive's entry tree: a listed file or folder, a folder that the
// archive's paths imply but never list (a synthetic folder), or the root.
//
// Most answers come from the entry dictionary the library gave for the entry; where it
// has nothing to say the node's stored values answer (a folder's rolled-up totals, a
// synthetic folder's path). Nodes are shared: the browser may keep one after its tree
// has been replaced, and its parent then reads as null.
//
// The tree of a large archive holds hundreds of thousands of nodes, so a node keeps the
// dictionary in packed form (its values, and its name in a compact copy that short names
// keep inline) and rebuilds it when asked; the values only folders, the root, links and
// previewed files need (stored path, children, totals, flags, a link's target, the
// preview's URL) live in a block that a plain file never allocates.
class ZPArchiveItem : public std::enable_shared_from_this<ZPArchiveItem> {
public:
    using Ptr = std::shared_ptr<ZPArchiveItem>;

    ZPArchiveItem() = default;
    explicit ZPArchiveItem(const platform::EntryDictionary& dict) { setDict(dict); }
    ~ZPArchiveItem();
    ZPArchiveItem(const ZPArchiveItem&) = delete;
    ZPArchiveItem& operator=(const ZPArchiveItem&) = delete;

    // The folder that holds this node; null for the root, a detached node, or when the
    // folder no longer exists.
    Ptr parent() const { return parent_.lock(); }
    void setParent(const Ptr& parent) { parent_ = parent; }

    // Child nodes in the order they were added (archive order).
    const QList<Ptr>& children() const;
    void setChildren(const QList<Ptr>& children) { stored().children = children; }

    // The entry's name inside the archive when the dictionary has a non-empty one, else
    // the stored path (the archive's path for the root, the folder's path for a
    // synthetic folder).
    QString path() const;
    void setPath(const QString& path) {
        stored().path = path;
        stored().pathIsComponent = false;
    }
    // A synthetic folder made while listing stores only its own name: its path is its
    // parent's path and that name, built when asked. Stored whole, the paths of a deeply
    // nested tree would take memory that grows with the square of its depth.
    void setComponent(const QString& name) {
        stored().path = name;
        stored().pathIsComponent = true;
    }
    // Last component of path(), a trailing "/" ignored.
    QString name() const;

    // Seconds since 1970, the fraction cut toward zero; 0 without a recorded time.
    qint64 modifyTime() const;
    // Position in the archive; -1 for none.
    qint64 index() const;

    // A file's sizes as the dictionary records them (when not 0); a folder's and the
    // root's are the stored, rolled-up totals.
    qint64 originalSize() const;
    void setOriginalSize(qint64 size) { stored().originalSize = size; }
    qint64 compressedSize() const;
    void setCompressedSize(qint64 size) { stored().compressedSize = size; }

    // Files and folders below this node, at any depth.
    qint64 fileCount() const { return extra_ ? extra_->fileCount : 0; }
    void setFileCount(qint64 count) { stored().fileCount = count; }
    qint64 dirCount() const { return extra_ ? extra_->dirCount : 0; }
    void setDirCount(qint64 count) { stored().dirCount = count; }

    // A listed entry answers what the archive says; the root and synthetic folders
    // (empty dictionary) answer the stored flag, true unless changed.
    bool isDir() const {
        return values_.present == 0 ? (!extra_ || extra_->isDir) : bool(values_.flags & Dict::Directory);
    }
    void setIsDir(bool isDir) { stored().isDir = isDir; }
    bool isSymbol() const { return values_.flags & Dict::Link; }
    bool isEncrypt() const { return values_.flags & Dict::Encrypted; }
    bool isRoot() const { return extra_ && extra_->isRoot; }
    void setIsRoot(bool isRoot) { stored().isRoot = isRoot; }

    // The library's dictionary for the entry, rebuilt from the packed copy; empty for the
    // root and synthetic folders.
    platform::EntryDictionary dict() const;
    bool hasDict() const { return values_.present != 0; }
    void setDict(const platform::EntryDictionary& dict);

    // The copy a preview wrote for this entry; empty until then.
    const QUrl& tempFileURL() const;
    void setTempFileURL(const QUrl& url) { stored().tempFileURL = url; }

    // Adds `child` at the end of the children, makes this node its parent and rolls the
    // child's counts and sizes up into every ancestor.
    void appendChild(const Ptr& child);
    // Adds `item` (as one file or one folder, with its current sizes) to the totals of
    // every node from its parent up to the root.
    void updateWithItem(const ZPArchiveItem& item);
    // Adds `child` at the end of the children and makes this node its parent, leaving
    // the totals alone: a listing adopts every node first and sums once with sumTotals,
    // so its cost does not grow with the depth of every node it adds.
    void adoptChild(const Ptr& child);
    // Sets the counts and sizes of every folder below `top` (and of `top`) from the
    // files and folders under it, as appendChild would have rolled them up.
    static void sumTotals(const Ptr& top);

private:
    using Dict = platform::EntryDictionary;

    // A name in 24 bytes: up to 22 bytes inline, a longer one in a block of its own. A
    // name of Latin-1 characters (most names are ASCII) keeps a byte per character, any
    // other its UTF-16 units, so every name comes back as it was given, a lone
    // surrogate (a name byte that is not UTF-8) included.
    class PackedName {
    public:
        PackedName() = default;
        ~PackedName() { release(); }
        PackedName(const PackedName&) = delete;
        PackedName& operator=(const PackedName&) = delete;
        void assign(QStringView text);
        bool isEmpty() const { return length() == 0; }
        QString text() const;
        // The last component, a trailing "/" ignored ("/" for "/").
        QString lastComponent() const;

    private:
        static constexpr quint8 kOnHeap = 0xFF;
        static constexpr int kInline = 22;
        bool wide() const { return raw_[23] != 0; }
        qsizetype length() const; // characters
        const char* bytes() const;
        void release();
        char raw_[24] = {};
    };

    struct Stored {
        QString path;
        QList<Ptr> children;
        qint64 originalSize = 0;
        qint64 compressedSize = 0;
        qint64 fileCount = 0;
        qint64 dirCount = 0;
        QUrl tempFileURL;
        QString linkTarget;
        bool isDir = true;
        bool isRoot = false;
        bool pathIsComponent = false;
    };
    Stored& stored();

    std::weak_ptr<ZPArchiveItem> parent_;
    std::unique_ptr<Stored> extra_;
    Dict::Values values_;
    PackedName name_;
};

using ZPArchiveItemPtr = ZPArchiveItem::Ptr;
