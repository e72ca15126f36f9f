#pragma once

#include <QtGlobal>

#include <limits>

namespace platform::reading {

// Numbers read from an archive's headers are whatever its maker (or its attacker) wrote:
// every size, offset and count is checked against the 64-bit limit where it is read, and
// sums of them are made with these.

// `a` + `b` into `*sum`; false when the sum does not fit.
template <typename T>
[[nodiscard]] inline bool checkedAdd(T a, T b, T* sum) {
    return !__builtin_add_overflow(a, b, sum);
}

// Whether a value read as unsigned 64 bits is one a signed 64-bit size can hold.
inline bool fitsSize(quint64 value) {
    return value <= quint64(std::numeric_limits<qint64>::max());
}

// Whether [offset, offset + size) lies within a file of `fileSize` bytes.
inline bool withinFile(quint64 offset, quint64 size, quint64 fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// `a` + `b`, held at the nearest limit where it would not fit: a total shown to the user.
inline qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (checkedAdd(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace platform::reading
