#pragma once

#include <QHashFunctions>
#include <optional>

// What a main window shows; stored in the settings as its raw value.
enum class AppMode {
    ordane = 0,   // browse and extract archives
    compress = 1, // create archives
};

// 0 and 1 name a mode; any other stored value names none.
constexpr std::optional<AppMode> appModeFromRawValue(qint64 rawValue) {
    switch (rawValue) {
    case 0:
        return AppMode::ordane;
    case 1:
        return AppMode::compress;
    default:
        return std::nullopt;
    }
}

constexpr int rawValue(AppMode mode) {
    return static_cast<int>(mode);
}

inline size_t qHash(AppMode mode, size_t seed = 0) noexcept {
    return ::qHash(rawValue(mode), seed);
}
