/*
 * Converts compression levels to text and back; parsing compares against the same switch that
 * writes the text, so the two directions cannot drift apart.
 */
#include "Kelvra/engine/CompressionLevel.h"

QString rawValue(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::fast:
        return QStringLiteral("fast");
    case CompressionLevel::normal:
        return QStringLiteral("normal");
    case CompressionLevel::maximum:
        return QStringLiteral("maximum");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<CompressionLevel> compressionLevelFromRawValue(const QString& text) {
    for (CompressionLevel level : compressionLevelAllCases())
        if (rawValue(level) == text)
            return level;
    return std::nullopt;
}

const std::array<CompressionLevel, 3>& compressionLevelAllCases() {
    // Static, so the returned reference stays valid; a level left out here could be written but
    // not parsed.
    static constexpr std::array<CompressionLevel, 3> all = {CompressionLevel::fast, CompressionLevel::normal,
                                                            CompressionLevel::maximum};
    return all;
}
