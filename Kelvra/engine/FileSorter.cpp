/*
 * Sorts a list of archive items by working out positions first and copying items last. The chosen
 * kind picks one key per item, the keys go into a vector parallel to the items, and a stable sort
 * of the indices 0 to n-1 against that vector gives the order. The sorted list is then built by
 * reading the items at those positions, so the input list stays as it was.
 */
#include "Kelvra/engine/FileSorter.h"

#include "Kelvra/engine/TextFunctions.h"

#include <algorithm>
#include <numeric>

namespace filesorting {
namespace {

// Keys are taken once per item rather than at every comparison: normalising a name is far
// dearer than comparing it, and a folder may hold thousands of entries.
template <typename Key> std::vector<qsizetype> order(const std::vector<Key>& keys, bool greatestFirst) {
    std::vector<qsizetype> positions(keys.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
        // Swapping the operands, rather than reversing a finished result, keeps ties in their
        // given order: keys 5, 9, 5 greatest first give positions 1, 0, 2, where a reversal would
        // give 1, 2, 0.
        return greatestFirst ? keys[b] < keys[a] : keys[a] < keys[b];
    });
    return positions;
}

} // namespace

QList<uint> textKey(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

std::vector<qsizetype> stableOrder(const std::vector<qint64>& keys, bool greatestFirst) {
    return order(keys, greatestFirst);
}

std::vector<qsizetype> stableOrder(const std::vector<QList<uint>>& keys, bool greatestFirst) {
    return order(keys, greatestFirst);
}

} // namespace filesorting

namespace {

template <typename KeyOf> auto keysOf(const QList<ZPArchiveItemPtr>& items, KeyOf keyOf) {
    // The call to front() sits inside decltype and is not evaluated, so an empty list is fine here
    // and yields no keys.
    std::vector<decltype(keyOf(*items.front()))> keys;
    keys.reserve(items.size());
    for (const ZPArchiveItemPtr& item : items)
        keys.push_back(keyOf(*item));
    return keys;
}

std::vector<qsizetype> orderOf(FileSortKind kind, const QList<ZPArchiveItemPtr>& items) {
    using filesorting::stableOrder;
    using filesorting::textKey;
    const bool greatestFirst = kind.ascending;
    switch (kind.key) {
    case FileSortKind::Key::name:
        return stableOrder(keysOf(items, [](const ZPArchiveItem& i) { return textKey(i.name()); }),
                           greatestFirst);
    case FileSortKind::Key::type:
        return stableOrder(
            keysOf(items, [](const ZPArchiveItem& i) { return textKey(pathExtension(i.path())); }),
            greatestFirst);
    case FileSortKind::Key::size:
        return stableOrder(keysOf(items, [](const ZPArchiveItem& i) { return i.originalSize(); }),
                           greatestFirst);
    case FileSortKind::Key::compressSize:
        return stableOrder(keysOf(items, [](const ZPArchiveItem& i) { return i.compressedSize(); }),
                           greatestFirst);
    case FileSortKind::Key::time:
        return stableOrder(keysOf(items, [](const ZPArchiveItem& i) { return i.modifyTime(); }),
                           greatestFirst);
    case FileSortKind::Key::none:
        break;
    }
    // Without a key the positions are simply 0 to n-1, so sort() needs no special case for archive
    // order.
    std::vector<qsizetype> archiveOrder(items.size());
    std::iota(archiveOrder.begin(), archiveOrder.end(), qsizetype(0));
    return archiveOrder;
}

} // namespace

QList<ZPArchiveItemPtr> FileSorter::sort(const QList<ZPArchiveItemPtr>& items) const {
    QList<ZPArchiveItemPtr> sorted;
    sorted.reserve(items.size());
    for (qsizetype position : orderOf(kind_, items))
        sorted.append(items[position]);
    return sorted;
}
