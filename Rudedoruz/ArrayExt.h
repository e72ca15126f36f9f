#pragma once

#include <algorithm>
#include <iterator>
#include <optional>

namespace rdz {

// Neighbour lookup, removal and checked access for any sequence (QList, std::vector).
// Elements are compared with ==; for pointers that is identity.
struct ArrayExt {
    // The element after the first one equal to `element`; past the end, the first element
    // when `loop`, else none. None when no element is equal.
    template <typename Array, typename T>
    static std::optional<typename Array::value_type> after(const Array& array, const T& element, bool loop) {
        const auto found = std::find(std::begin(array), std::end(array), element);
        if (found == std::end(array))
            return std::nullopt;
        const auto next = std::next(found);
        if (next != std::end(array))
            return *next;
        return loop ? std::optional<typename Array::value_type>(*std::begin(array)) : std::nullopt;
    }

    // The element before the first one equal to `element`; before the start, the last
    // element when `loop`, else none. None when no element is equal.
    template <typename Array, typename T>
    static std::optional<typename Array::value_type> before(const Array& array, const T& element, bool loop) {
        const auto found = std::find(std::begin(array), std::end(array), element);
        if (found == std::end(array))
            return std::nullopt;
        if (found != std::begin(array))
            return *std::prev(found);
        return loop ? std::optional<typename Array::value_type>(*std::prev(std::end(array))) : std::nullopt;
    }

    // Removes the first element equal to `object`, and only that one.
    template <typename Array, typename T> static void remove(Array& array, const T& object) {
        const auto found = std::find(std::begin(array), std::end(array), object);
        if (found != std::end(array))
            array.erase(found);
    }

    // The element at `safeIndex`, or none when the index is outside the array.
    template <typename Array, typename Index>
    static std::optional<typename Array::value_type> subscript(const Array& array, Index safeIndex) {
        if (safeIndex < 0 || static_cast<long long>(safeIndex) >= static_cast<long long>(std::size(array)))
            return std::nullopt;
        return *std::next(std::begin(array), safeIndex);
    }
};

} // namespace rdz
