#pragma once

#include "Kelvra/engine/FileSortKind.h"
#include "Kelvra/engine/TextFunctions.h"

#include <QList>
#include <QString>
#include <vector>

namespace filesorting {

// A text as compared for sorting: its Unicode scalar values after canonical composition,
// so canonically equivalent names are equal and characters beyond the basic plane sort
// by their scalar value, not by their UTF-16 surrogates. No locale, no digit runs.
QList<uint> textKey(const QString& text);

// The positions of `keys` in stable order: smallest first, or greatest first when
// `greatestFirst`; equal keys keep their given order either way.
std::vector<qsizetype> stableOrder(const std::vector<qint64>& keys, bool greatestFirst);
std::vector<qsizetype> stableOrder(const std::vector<QList<uint>>& keys, bool greatestFirst);

template <typename ItemPtr, typename KeyOf> auto keysOf(const QList<ItemPtr>& items, KeyOf keyOf) {
    std::vector<decltype(keyOf(items.front()))> keys;
    keys.reserve(items.size());
    for (const ItemPtr& item : items)
        keys.push_back(keyOf(item));
    return keys;
}

} // namespace filesorting

// Sorts the entries of one folder level by the chosen `kind`. Works on a list of item
// pointers (anything `->`-dereferenceable to an archive item).
class FileSorter {
public:
    FileSorter() = default;

    FileSortKind kind() const { return kind_; }
    void setKind(FileSortKind kind) { kind_ = kind; }

    // A new list of the same items in the order of `kind`; `none` keeps the given order.
    template <typename ItemPtr> QList<ItemPtr> sort(const QList<ItemPtr>& items) const {
        const std::vector<qsizetype> order = orderOf(items);
        QList<ItemPtr> sorted;
        sorted.reserve(items.size());
        for (qsizetype position : order)
            sorted.append(items[position]);
        return sorted;
    }

private:
    template <typename ItemPtr> std::vector<qsizetype> orderOf(const QList<ItemPtr>& items) const {
        using filesorting::keysOf;
        using filesorting::stableOrder;
        using filesorting::textKey;
        const bool greatestFirst = kind_.ascending;
        switch (kind_.key) {
        case FileSortKind::Key::name:
            return stableOrder(keysOf(items, [](const ItemPtr& i) { return textKey(i->name()); }),
                               greatestFirst);
        case FileSortKind::Key::type:
            return stableOrder(
                keysOf(items, [](const ItemPtr& i) { return textKey(pathExtension(i->path())); }),
                greatestFirst);
        case FileSortKind::Key::size:
            return stableOrder(keysOf(items, [](const ItemPtr& i) { return qint64(i->originalSize()); }),
                               greatestFirst);
        case FileSortKind::Key::compressSize:
            return stableOrder(keysOf(items, [](const ItemPtr& i) { return qint64(i->compressedSize()); }),
                               greatestFirst);
        case FileSortKind::Key::time:
            return stableOrder(keysOf(items, [](const ItemPtr& i) { return qint64(i->modifyTime()); }),
                               greatestFirst);
        case FileSortKind::Key::none:
            break;
        }
        std::vector<qsizetype> archiveOrder(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            archiveOrder[i] = i;
        return archiveOrder;
    }

    FileSortKind kind_;
};
