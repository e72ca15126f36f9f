/*
 * Checks the tree node of an archive listing, which combines an entry dictionary with values
 * stored on the node itself. For files the dictionary answers first and the stored values fill its
 * gaps; for folders and the root the sizes are totals gathered from below. Children are attached
 * with appendChild, which updates the totals of the ancestors as it goes, or with adoptChild,
 * which needs one sumTotals call on the root afterwards. Parents own their children, while a
 * child's link to its parent does not keep the parent alive.
 */
#include "Kelvra/engine/ZPArchiveItem.h"

#include <gtest/gtest.h>
#include <limits>

using platform::EntryDictionary;

namespace {

// The directory key is set to false explicitly. With the default sizes of 0 the node falls back to
// its stored sizes.
EntryDictionary fileDict(const QString& name, qint64 size = 0, qint64 compressed = 0) {
    EntryDictionary dict;
    dict.setName(name);
    dict.setDirectory(false);
    dict.setSize(size);
    dict.setCompressedSize(compressed);
    return dict;
}

// No sizes are given, so what a folder node reports can only come from its children.
EntryDictionary folderDict(const QString& name) {
    EntryDictionary dict;
    dict.setName(name);
    dict.setDirectory(true);
    return dict;
}

} // namespace

TEST(ArchiveItemTest, NewItemAnswersItsInitialValues) {
    const ZPArchiveItem item;
    // Without a dictionary a node counts as a folder, unlike one whose dictionary has a name but
    // no directory key.
    EXPECT_TRUE(item.isDir());
    EXPECT_FALSE(item.isRoot());
    EXPECT_FALSE(item.isSymbol());
    EXPECT_FALSE(item.isEncrypt());
    EXPECT_EQ(item.index(), -1);
    EXPECT_EQ(item.name(), QString());
    EXPECT_EQ(item.path(), QString());
    EXPECT_EQ(item.modifyTime(), 0);
    EXPECT_EQ(item.originalSize(), 0);
    EXPECT_EQ(item.fileCount(), 0);
    EXPECT_EQ(item.parent(), nullptr);
    EXPECT_TRUE(item.children().isEmpty());
    EXPECT_TRUE(item.dict().isEmpty());
    EXPECT_TRUE(item.tempFileURL().isEmpty());
}

TEST(ArchiveItemTest, DictionaryAnswersFirstAndStoredValuesFallBack) {
    // storedSize is set as both the original and the compressed size of the node, so a result that
    // differs from it must come from the dictionary.
    struct Case {
        const char* what;
        EntryDictionary dict;
        bool root;
        qint64 storedSize;
        bool expectDir;
        qint64 expectOriginal;
        qint64 expectCompressed;
    };
    EntryDictionary nameOnly;
    nameOnly.setName(QStringLiteral("notes.txt"));
    EntryDictionary sizedFolder = folderDict(QStringLiteral("docs"));
    // These sizes must be ignored: the node is a folder, so with 9 stored it answers 9 and 9, not
    // 500 and 300.
    sizedFolder.setSize(500);
    sizedFolder.setCompressedSize(300);
    const Case cases[] = {
        {"name without directory key is a file", nameOnly, false, 7, false, 7, 7},
        {"file with sizes answers the dictionary", fileDict(QStringLiteral("a.bin"), 100, 40), false, 7,
         false, 100, 40},
        {"file of size 0 falls back to stored", fileDict(QStringLiteral("e"), 0, 0), false, 7, false, 7, 7},
        {"folder answers rolled-up values", sizedFolder, false, 9, true, 9, 9},
        {"root answers rolled-up values", EntryDictionary(), true, 11, true, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZPArchiveItem item(c.dict);
        item.setIsRoot(c.root);
        item.setOriginalSize(c.storedSize);
        item.setCompressedSize(c.storedSize);
        EXPECT_EQ(item.isDir(), c.expectDir);
        // For a.bin the dictionary gives 100 and 40 although 7 is stored. For the file of size 0
        // the answer is 7, because 0 is treated as not known.
        EXPECT_EQ(item.originalSize(), c.expectOriginal);
        EXPECT_EQ(item.compressedSize(), c.expectCompressed);
    }
}

TEST(ArchiveItemTest, NameTimeIndexAndFlagsComeFromTheDictionary) {
    // seconds and nanoseconds together form the modification time, and the node answers it in
    // whole seconds.
    struct Case {
        const char* what;
        QString dictName;
        QString storedPath;
        qint64 seconds;
        qint32 nanoseconds;
        QString expectPath;
        QString expectName;
        qint64 expectTime;
    };
    const Case cases[] = {
        {"nested name", QStringLiteral("a/b/c.txt"), QStringLiteral("ignored"), 1700000000, 0,
         QStringLiteral("a/b/c.txt"), QStringLiteral("c.txt"), 1700000000},
        {"empty name uses the stored path", QString(), QStringLiteral("a/b/"), 1, 500000000,
         QStringLiteral("a/b/"), QStringLiteral("b"), 1},
        {"before 1970 with a fraction cuts toward zero", QStringLiteral("old"), QString(), -2, 500000000,
         QStringLiteral("old"), QStringLiteral("old"), -1},
        {"absolute single component", QStringLiteral("/x"), QString(), 0, 0, QStringLiteral("/x"),
         QStringLiteral("x"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryDictionary dict;
        // A null name leaves the key out of the dictionary, which makes the node use its stored
        // path instead.
        if (!c.dictName.isNull())
            dict.setName(c.dictName);
        // The nanoseconds count forward from the seconds: -2 and 500000000 mean -1.5, which is cut
        // to -1, where rounding down would give -2. In the same way 1 and 500000000 give 1.
        dict.setModification(c.seconds, c.nanoseconds);
        dict.setIndex(3);
        dict.setLink(true);
        dict.setEncrypted(true);
        ZPArchiveItem item(dict);
        item.setPath(c.storedPath);
        EXPECT_EQ(item.path(), c.expectPath);
        // The name is the last component of the path, and a trailing slash does not count as an
        // empty one: "a/b/" gives "b".
        EXPECT_EQ(item.name(), c.expectName);
        EXPECT_EQ(item.modifyTime(), c.expectTime);
        EXPECT_EQ(item.index(), 3);
        EXPECT_TRUE(item.isSymbol());
        EXPECT_TRUE(item.isEncrypt());
    }
}

TEST(ArchiveItemTest, AppendingRollsCountsAndSizesUpToTheRoot) {
    auto root = std::make_shared<ZPArchiveItem>();
    root->setIsRoot(true);
    auto a = std::make_shared<ZPArchiveItem>(folderDict(QStringLiteral("a")));
    auto b = std::make_shared<ZPArchiveItem>(folderDict(QStringLiteral("a/b")));
    auto file = std::make_shared<ZPArchiveItem>(fileDict(QStringLiteral("a/b/f"), 100, 40));
    // The chain is linked from the top down, so the file arrives last and its 100 and 40 bytes
    // have to travel through b and a up to the root.
    root->appendChild(a);
    a->appendChild(b);
    b->appendChild(file);

    for (const auto& node : {root, a, b}) {
        SCOPED_TRACE(node->path().toStdString());
        EXPECT_EQ(node->fileCount(), 1);
        EXPECT_EQ(node->originalSize(), 100);
        EXPECT_EQ(node->compressedSize(), 40);
    }
    // A folder counts the folders below it at any depth but not itself: the root has a and b, a
    // has b, and b has none.
    EXPECT_EQ(root->dirCount(), 2);
    EXPECT_EQ(a->dirCount(), 1);
    EXPECT_EQ(b->dirCount(), 0);
    EXPECT_EQ(file->parent(), b);
    EXPECT_EQ(b->parent(), a);
    ASSERT_EQ(b->children().size(), 1);
    EXPECT_EQ(b->children().first(), file);
}

// Sizes are what an archive claims: totals past 64 bits stay at the limit, whether the
// tree is summed as it grows or once at the end.
TEST(ArchiveItemTest, TotalsPast64BitsStayAtTheLimit) {
    // Two files of top - 10 bytes exceed the range, and so do the compressed sizes: top - 10 plus
    // 20 is 10 too many. Signed overflow is undefined in C++, so the limit has to be applied
    // before adding.
    const qint64 top = std::numeric_limits<qint64>::max();
    for (const bool summedAtEnd : {false, true}) {
        SCOPED_TRACE(summedAtEnd ? "summed at the end" : "rolled up while appended");
        auto root = std::make_shared<ZPArchiveItem>();
        root->setIsRoot(true);
        auto a = std::make_shared<ZPArchiveItem>(folderDict(QStringLiteral("a")));
        // Attaches a child in the way under test. adoptChild leaves the totals alone, so that loop
        // pass depends on the sumTotals call below.
        const auto add = [&](const ZPArchiveItemPtr& parent, const ZPArchiveItemPtr& child) {
            summedAtEnd ? parent->adoptChild(child) : parent->appendChild(child);
        };
        add(root, a);
        add(a, std::make_shared<ZPArchiveItem>(fileDict(QStringLiteral("a/x"), top - 10, top - 10)));
        add(a, std::make_shared<ZPArchiveItem>(fileDict(QStringLiteral("a/y"), top - 10, 20)));
        if (summedAtEnd)
            ZPArchiveItem::sumTotals(root);
        for (const auto& node : {root, a}) {
            EXPECT_EQ(node->originalSize(), top);
            EXPECT_EQ(node->compressedSize(), top);
            EXPECT_EQ(node->fileCount(), 2);
        }
    }
}

TEST(ArchiveItemTest, NodesOutliveTheirTreeWithoutKeepingItAlive) {
    std::weak_ptr<ZPArchiveItem> watchRoot;
    // Declared outside the block so that the file node survives when the root and the folder go
    // out of scope.
    ZPArchiveItemPtr kept;
    {
        auto root = std::make_shared<ZPArchiveItem>();
        auto folder = std::make_shared<ZPArchiveItem>(folderDict(QStringLiteral("a")));
        kept = std::make_shared<ZPArchiveItem>(fileDict(QStringLiteral("a/f"), 5));
        root->appendChild(folder);
        folder->appendChild(kept);
        watchRoot = root;
        EXPECT_EQ(kept->parent(), folder);
    }
    // The root expires although a node from its tree is still held, which proves that no child
    // holds a strong reference upwards.
    EXPECT_TRUE(watchRoot.expired());
    // The parent must read as null once the folder is gone, not as a dangling pointer.
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_EQ(kept->originalSize(), 5);
}

TEST(ArchiveItemTest, DeeplyNestedTreeIsReleasedWithoutExhaustingTheStack) {
    // If the nodes released their children through nested shared_ptr destructors, a chain of
    // 100000 would need that many nested calls and overflow the stack. The release has to be
    // iterative.
    auto root = std::make_shared<ZPArchiveItem>();
    ZPArchiveItemPtr held;
    ZPArchiveItemPtr current = root;
    for (int depth = 0; depth < 100000; ++depth) {
        auto next = std::make_shared<ZPArchiveItem>();
        // Attached without the roll-up walk, which is linear in the depth.
        next->setParent(current);
        current->setChildren({next});
        // One node partway down is kept, so the release meets a node that somebody else still
        // owns.
        if (depth == 1000)
            held = next;
        current = next;
    }
    // current points at the deepest node by now. Dropping it first leaves root and held as the
    // only outside owners when the release starts.
    current.reset();
    root.reset();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->parent(), nullptr);
    // The release must stop at a node that is still held: it loses its parent but keeps its own
    // child.
    EXPECT_EQ(held->children().size(), 1);
}

// The node keeps its dictionary packed; what it gives back must be the dictionary it was
// given, whatever the name: short or long, Latin-1 or wider, a name byte that is not UTF-8.
TEST(ArchiveItemTest, DictionaryComesBackAsItWasGiven) {
    // A lone low surrogate has no valid UTF-8 form, so a name packed by plain UTF-8 conversion
    // would not come back unchanged.
    const QString notUtf8 = QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".txt");
    // expectName is the last path component, except that the path "/" has only itself to offer as
    // a name.
    struct Case {
        const char* what;
        QString name;
        QString expectName;
    };
    const Case cases[] = {
        {"short ASCII", QStringLiteral("d/f.txt"), QStringLiteral("f.txt")},
        {"long ASCII", QStringLiteral("folder/sub folder/a rather long file name.txt"),
         QStringLiteral("a rather long file name.txt")},
        {"Latin-1", QStringLiteral("m\u00fcsli/\u00e9t\u00e9.txt"), QStringLiteral("\u00e9t\u00e9.txt")},
        {"wider than Latin-1", QStringLiteral("\u6587\u4ef6/\u540d\u524d.txt"), QStringLiteral("\u540d\u524d.txt")},
        {"long and wide", QStringLiteral("\u0444\u0430\u0439\u043b\u044b/") + QString(30, QChar(0x4e00)),
         QString(30, QChar(0x4e00))},
        {"byte that is not UTF-8", QStringLiteral("dir/") + notUtf8, notUtf8},
        {"absolute", QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryDictionary dict = fileDict(c.name, 12, 7);
        dict.setModification(-2, 500000000);
        dict.setIndex(41);
        dict.setMode(0755);
        dict.setLink(true);
        dict.setLinkTarget(QStringLiteral("../target"));
        ZPArchiveItem item(dict);
        EXPECT_EQ(item.path(), c.name);
        EXPECT_EQ(item.name(), c.expectName);
        EXPECT_TRUE(item.dict() == dict);
        EXPECT_EQ(item.dict().linkTarget(), QStringLiteral("../target"));

        // The second dictionary has no link target, mode or index. Replacing the first one must
        // clear those too, or the old "../target" would show through.
        EntryDictionary plain = fileDict(c.name);
        item.setDict(plain);
        EXPECT_TRUE(item.dict() == plain);
        EXPECT_EQ(item.dict().linkTarget(), QString());
    }
}
