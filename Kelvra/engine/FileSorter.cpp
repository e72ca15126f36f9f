#include "Kelvra/engine/FileSorter.h"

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
