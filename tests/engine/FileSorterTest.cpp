/*
 * Pins the order FileSorter gives to archive entries by size, compressed size, time, name and
 * type, in both directions, with ties kept in the order of the given list. Tests describe entries
 * with a small struct, which item turns into real ZPArchiveItem nodes, and then compare the paths
 * of the sorted result. Whole lists are compared, so a tie resolved the wrong way fails just like
 * a wrong key.
 */
#include "Kelvra/engine/FileSorter.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

struct Entry {
    QString path;
    qint64 originalSize = 0;
    qint64 compressedSize = 0;
    qint64 modifyTime = 0;
    bool isDir = false;
};
using EntryList = QList<ZPArchiveItemPtr>;

// A listed entry; a folder gets its sizes as the rolled-up totals of one file inside.
ZPArchiveItemPtr item(const Entry& e) {
    platform::EntryDictionary dict;
    dict.setName(e.path);
    dict.setModification(e.modifyTime);
    dict.setDirectory(e.isDir);
    // A folder's own record carries no sizes, so the sorter can only get them from the child added
    // below.
    if (!e.isDir) {
        dict.setSize(e.originalSize);
        dict.setCompressedSize(e.compressedSize);
    }
    auto node = std::make_shared<ZPArchiveItem>(dict);
    // The child leaves isDir at false, so the recursion stops after one level. "docs/folder" with
    // 20 and 9 gets "docs/folder/inside" with the same numbers, which makes them its totals.
    if (e.isDir)
        node->appendChild(item({e.path + "/inside", e.originalSize, e.compressedSize, 0}));
    return node;
}

EntryList entries(std::initializer_list<Entry> list) {
    EntryList result;
    for (const Entry& e : list)
        result.append(item(e));
    return result;
}

QStringList pathsOf(const EntryList& list) {
    QStringList paths;
    for (const auto& e : list)
        paths.append(e->path());
    return paths;
}

QStringList sorted(FileSortKind kind, const EntryList& list) {
    FileSorter sorter;
    sorter.setKind(kind);
    return pathsOf(sorter.sort(list));
}

} // namespace

TEST(FileSorter, EachKindInBothDirectionsKeepsArchiveOrderAmongEquals) {
    // Archive order; sizes, compressed sizes and times tie in places on purpose.
    const EntryList folder = entries({
        {"docs/b.txt", 10, 5, 300},
        {"docs/A.zip", 30, 5, 100},
        {"docs/folder", 20, 9, 200, true},
        {"docs/c.tar.gz", 10, 1, -50},
        {"docs/readme", 0, 0, 200},
    });
    const QString b = "docs/b.txt", a = "docs/A.zip", f = "docs/folder", c = "docs/c.tar.gz",
                  r = "docs/readme";
    // Descending is not ascending reversed. "b" and "c" both have size 10, and "b" comes first in
    // the archive, so it stands before "c" in both directions. The time of -50 has to sort below
    // all the positive ones.
    const struct {
        FileSortKind kind;
        QStringList expected;
    } cases[] = {
        {FileSortKind::size(false), {r, b, c, f, a}},
        {FileSortKind::size(true), {a, f, b, c, r}},
        {FileSortKind::compressSize(false), {r, c, b, a, f}},
        {FileSortKind::compressSize(true), {f, b, a, c, r}},
        {FileSortKind::time(false), {c, a, f, r, b}},
        {FileSortKind::time(true), {b, f, r, a, c}},
        {FileSortKind::name(false), {a, b, c, f, r}},
        {FileSortKind::name(true), {r, f, c, b, a}},
        // Types: "txt", "zip", "", "gz" (last extension only), "".
        {FileSortKind::type(false), {f, r, c, b, a}},
        {FileSortKind::type(true), {a, b, c, f, r}},
        {FileSortKind::none(), {b, a, f, c, r}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sorted(testCase.kind, folder), testCase.expected)
            << int(testCase.kind.key) << " ascending " << testCase.kind.ascending;
    }
    EXPECT_EQ(pathsOf(folder), (QStringList{b, a, f, c, r})) << "the given list is left as it was";
}

TEST(FileSorter, NamesCompareByScalarValueWithoutLocaleOrNumberRules) {
    // Capitals come before small letters ("Z" is U+005A, "a" is U+0061). Digits are compared one
    // at a time, so "file10" precedes "file2" because "1" is less than "2".
    const struct {
        QStringList archiveOrder;
        QStringList smallestFirst;
    } cases[] = {
        {{"apple", "Zebra", "Apple"}, {"Apple", "Zebra", "apple"}},
        {{"file2", "file10"}, {"file10", "file2"}},
        // Beyond the basic plane: U+1F600 is greater than U+FF21, though its first UTF-16
        // unit (a surrogate) is smaller.
        {{QStringLiteral(u"\U0001F600"), QStringLiteral(u"\uFF21")},
         {QStringLiteral(u"\uFF21"), QStringLiteral(u"\U0001F600")}},
        // No locale: an accented letter sorts after every unaccented one.
        {{QStringLiteral(u"\u00e9"), "f", "e"}, {"e", "f", QStringLiteral(u"\u00e9")}},
    };
    for (const auto& c : cases) {
        EntryList list;
        for (const QString& name : c.archiveOrder)
            list.append(item({name}));
        // A plain reversal is enough here, because no two names in a case are equal and so no tie
        // has to keep its order.
        QStringList greatestFirst = c.smallestFirst;
        std::reverse(greatestFirst.begin(), greatestFirst.end());
        EXPECT_EQ(sorted(FileSortKind::name(false), list), c.smallestFirst);
        EXPECT_EQ(sorted(FileSortKind::name(true), list), greatestFirst);
    }
}

TEST(FileSorter, CanonicallyEquivalentNamesAreEqualAndKeepArchiveOrder) {
    // Both spell the same word, one with "e" and a combining accent, the other with a single
    // letter. Compared unit by unit, the first would fall between "cafe" and "cafz"; treated as
    // equal, both come after "cafz".
    const QString decomposed = QStringLiteral(u"caf\u0065\u0301"), precomposed = QStringLiteral(u"caf\u00e9");
    const EntryList list = entries({{decomposed}, {"cafe"}, {precomposed}, {"cafz"}});
    EXPECT_EQ(sorted(FileSortKind::name(false), list),
              (QStringList{"cafe", "cafz", decomposed, precomposed}));
    // The equal pair keeps its order in this direction too. QString's own comparison tells the two
    // spellings apart, so swapping them would fail.
    EXPECT_EQ(sorted(FileSortKind::name(true), list), (QStringList{decomposed, precomposed, "cafz", "cafe"}));
}

TEST(FileSorter, EmptyAndSingleListsAndTheKindProperty) {
    FileSorter sorter;
    EXPECT_EQ(sorter.kind(), FileSortKind::none());
    sorter.setKind(FileSortKind::time(true));
    EXPECT_EQ(sorter.kind(), FileSortKind::time(true));
    // The direction is part of a kind's identity, not only the key.
    EXPECT_NE(sorter.kind(), FileSortKind::time(false));

    EXPECT_TRUE(sorter.sort(EntryList{}).isEmpty());
    const EntryList one = entries({{"only"}});
    // The lists hold pointers, so equality means that the very same entry comes back, not a copy
    // of it.
    EXPECT_EQ(sorter.sort(one), one);
}
