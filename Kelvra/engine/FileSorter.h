#pragma once

#include "Kelvra/engine/FileSortKind.h"
#include "Kelvra/engine/ZPArchiveItem.h"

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

} // namespace filesorting

// Sorts the entries of one folder level by the chosen `kind`.
class FileSorter {
public:
    FileSorter() = default;

    FileSortKind kind() const { return kind_; }
    void setKind(FileSortKind kind) { kind_ = kind; }

    // A new list of the same items in the order of `kind`; `none` keeps the given order.
    QList<ZPArchiveItemPtr> sort(const QList<ZPArchiveItemPtr>& items) const;

private:
    FileSortKind kind_;
};
